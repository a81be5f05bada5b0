// The server itself: TLS, threads, the request log and faults around the routes.
#include "fakes/fake_google.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <limits>
#include <stdexcept>
#include <thread>

#include "fakes/connection_registry.h"
#include "fakes/drive_routes.h"
#include "fakes/fake_state.h"
#include "fakes/router.h"
#include "fakes/sign_in_state.h"

namespace zephlane::fakes {
namespace {

constexpr const char* kControlPrefix = "/_control/";
constexpr const char* kClientProtoHeader = "x-client-proto";  // set by CaddyProxy from the client's side

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

LoggedRequest to_logged(const httplib::Request& req) {
  LoggedRequest logged;
  logged.method = req.method;
  logged.path = req.path;
  const auto q = req.target.find('?');
  if (q != std::string::npos) logged.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) {
    // The library adds these itself; they were not sent by the client.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
      continue;
    logged.headers.emplace_back(lower(name), value);
  }
  logged.client_protocol = logged.header(kClientProtoHeader);
  logged.body = req.body;
  return logged;
}

Reply fault_reply(const Fault& fault) {
  const auto parsed = nlohmann::json::parse(fault.body, nullptr, false);
  const bool json = !fault.body.empty() && !parsed.is_discarded();
  return Reply::text(fault.status, fault.body,
                     json ? "application/json; charset=UTF-8" : "text/plain; charset=UTF-8");
}

void ignore_sigpipe() {
  // Writing to a connection the client (or a fault) closed must fail, not kill the process.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace

struct FakeGoogle::Impl {
  FakeGoogleOptions options;
  FakeState state;
  SignInState sign_in;
  Router router, control_router;
  ConnectionRegistry connections;  // outlives the server, whose connections report to it
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::atomic<bool> listen_done{false};
  int port = 0;

  void handle(const httplib::Request& req, httplib::Response& res, BodyStream* body = nullptr);
  void handle_upload(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader);
  Reply answer(const httplib::Request& req, BodyStream* body, const Fault* fault) const;
};

// Static pages come first: a test that serves a path wants exactly that answer there.
Reply FakeGoogle::Impl::answer(const httplib::Request& req, BodyStream* body, const Fault* fault) const {
  if (req.method == "GET" || req.method == "HEAD") {
    auto page = state.statics.find(req.path);
    if (!page) page = state.statics.find(req.target);  // a path served with its query
    if (page) return Reply::window(200, page->body, 0, page->body->size(), page->content_type);
  }
  return router.dispatch(req, body, fault);
}

// Chunks of resumable sessions go to their route as they arrive; other upload bodies are read
// whole first, paced like chunks, and then answered (and logged) like any request.
void FakeGoogle::Impl::handle_upload(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
  BodyStream body(req, reader, state);
  if (req.method == "PUT" && req.path == "/upload/drive/v3/files") {
    handle(req, res, &body);
    return;
  }
  auto& whole = const_cast<httplib::Request&>(req).body;
  whole.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(body.declared_length(), 64 << 20)));
  if (!body.read([&whole](const char* data, std::size_t size) {
        whole.append(data, size);
        return true;
      })) {
    drop_connection(req, res);
    return;
  }
  handle(req, res);
}

void FakeGoogle::Impl::handle(const httplib::Request& req, httplib::Response& res, BodyStream* body) {
  // Ranges are the routes' business; left in place the library would cut the body again.
  const_cast<httplib::Request&>(req).ranges.clear();

  if (options.control_api && req.path.rfind(kControlPrefix, 0) == 0) {
    send_reply(control_router.dispatch(req), {}, state, res);
    return;
  }

  // Counted before it is logged, so a test that sees the request in the log sees it counted.
  Delivery delivery{.hold = state.gauge.enter(req.path)};
  const RequestLog::Id id = state.log.append(to_logged(req));
  std::optional<Fault> fault = state.faults.take(req.method + " " + req.path);
  if (fault) {
    const bool waited = (fault->delay.count() == 0 || state.stop.sleep_for(fault->delay)) &&
                        (!fault->gate || fault->gate->hold([this] { return state.stop.raised(); }));
    if (!waited || fault->close_without_answer) {
      // The request is read whole first, as the library does for the bodies it gathers itself.
      if (body && fault->close_without_answer) body->finish();
      delivery.hold.reset();
      drop_connection(req, res);
      return;
    }
    delivery.truncate_after = fault->truncate_after;
    delivery.announce_extra_byte = fault->announce_extra_byte;
    delivery.stall_before_close = fault->stall_before_close;
    delivery.corrupt_encoding = fault->corrupt_encoding;
  }

  Reply reply =
      fault && fault->status != 0 ? fault_reply(*fault) : answer(req, body, fault ? &*fault : nullptr);
  // What the route left unread goes before the answer; a body that could not be read whole leaves
  // the connection unusable.
  if (body && !reply.drop && !body->finish()) reply.drop = true;
  if (reply.drop) {
    delivery.hold.reset();
    drop_connection(req, res);
    return;
  }
  if (fault && fault->range_answer) reply = misanswer_range(std::move(reply), *fault->range_answer);
  if (fault) reply.headers.insert(reply.headers.end(), fault->headers.begin(), fault->headers.end());
  state.log.set_status(id, reply.status);
  send_reply(reply, delivery, state, res);
}

FakeGoogle::FakeGoogle(FakeGoogleOptions options) : impl_(std::make_unique<Impl>()) {
  ignore_sigpipe();
  Impl& impl = *impl_;
  impl.options = options;
  add_sign_in_routes(impl.router, impl.state, impl.sign_in);  // before the plain token route
  add_oauth_routes(impl.router, impl.state);
  add_drive_routes(impl.router, impl.state);
  add_upload_routes(impl.router, impl.state);
  if (options.control_api) add_control_routes(impl.control_router, impl.state, impl.sign_in);

  const TestPki& pki = TestPki::get();
  impl.server = std::make_unique<httplib::SSLServer>(pki.cert_file().c_str(), pki.key_file().c_str());
  httplib::SSLServer& server = *impl.server;
  if (!server.is_valid()) {
    throw std::runtime_error("FakeGoogle: the TLS server could not load its certificate");
  }
  impl.connections.attach(server.ssl_context());
  // Room for upload bodies to be read ahead in large pieces (see body_stream.cpp); without
  // read-ahead, which only those reads turn on, the buffer is filled one record at a time.
  SSL_CTX_set_default_read_buffer_len(server.ssl_context(), kTlsReadBuffer);

  const int workers = options.worker_threads > 0 ? options.worker_threads : 1;
  server.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
  // Headers and body leave in separate writes; with Nagle each answer would wait for a delayed ACK.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(10000);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // These take precedence over the plain handlers for their paths, whatever the order.
  auto upload = [&impl](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { impl.handle_upload(req, res, reader); };
  server.Post("/upload/.*", upload);
  server.Put("/upload/.*", upload);
  // Resumable chunks may be large; no cap on a body's size (newer library versions default to one).
  server.set_payload_max_length(std::numeric_limits<std::size_t>::max());

  // The library adds SO_REUSEPORT; without it a second fake on a fixed port, as two test runs
  // on one machine would start, fails here instead of taking half the first one's connections.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (options.port == 0) {
    impl.port = server.bind_to_any_port("127.0.0.1");
  } else if (server.bind_to_port("127.0.0.1", options.port)) {
    impl.port = options.port;
  } else {
    impl.port = -1;
  }
  if (impl.port <= 0)
    throw std::runtime_error("FakeGoogle: cannot listen on 127.0.0.1:" + std::to_string(options.port));

  // Bound means listening already: connections queue until the accept loop runs.
  impl.thread = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listen_done = true;
  });
  while (!server.is_running() && !impl.listen_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGoogle::~FakeGoogle() {
  Impl& impl = *impl_;
  impl.state.stop.raise();
  impl.server->stop();
  // Workers sit on idle keep-alive connections until those end; end them.
  while (!impl.listen_done) {
    impl.connections.shutdown_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  impl.thread.join();
}

int FakeGoogle::port() const {
  return impl_->port;
}
std::string FakeGoogle::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}
std::string FakeGoogle::drive_api_url() const {
  return base_url() + "/drive/v3";
}
std::string FakeGoogle::upload_api_url() const {
  return base_url() + "/upload/drive/v3";
}
std::string FakeGoogle::token_url() const {
  return base_url() + "/token";
}
std::string FakeGoogle::auth_url() const {
  return base_url() + "/o/oauth2/v2/auth";
}

void FakeGoogle::push_fault(const std::string& route, Fault fault) {
  impl_->state.faults.push(route, std::move(fault));
}
void FakeGoogle::set_random_faults(RandomFaults faults) {
  impl_->state.faults.set_random(std::move(faults));
}
std::vector<std::size_t> FakeGoogle::random_faults_dealt() const {
  return impl_->state.faults.random_dealt();
}
void FakeGoogle::clear_faults() {
  impl_->state.faults.clear();
}
void FakeGoogle::set_bandwidth_cap(std::uint64_t bytes_per_second) {
  impl_->state.bandwidth_cap = bytes_per_second;
}
void FakeGoogle::set_upload_bandwidth_cap(std::uint64_t bytes_per_second) {
  impl_->state.upload_bandwidth_cap = bytes_per_second;
}
std::vector<LoggedRequest> FakeGoogle::requests() const {
  return impl_->state.log.snapshot();
}
void FakeGoogle::clear_requests() {
  impl_->state.log.clear();
}
void FakeGoogle::push_token_answer(int status, std::string json_body) {
  impl_->state.oauth.push_answer(status, std::move(json_body));
}
void FakeGoogle::set_about(nlohmann::json about) {
  impl_->state.drive.set_about(std::move(about));
}
void FakeGoogle::set_about_for_token(const std::string& token, nlohmann::json about) {
  impl_->state.drive.set_about_for_token(token, std::move(about));
}
void FakeGoogle::set_oauth_client_id(std::string client_id) {
  impl_->sign_in.set_client_id(std::move(client_id));
}
void FakeGoogle::push_sign_in(SignInScript script) {
  impl_->sign_in.push(std::move(script));
}
void FakeGoogle::accept_token(const std::string& token) {
  impl_->state.oauth.accept(token);
}
void FakeGoogle::seed_file_content(const std::string& id, std::string bytes) {
  impl_->state.drive.seed_content(id, std::move(bytes));
}
void FakeGoogle::put_item(DriveItem item) {
  impl_->state.drive_model.put(std::move(item));
}
std::optional<DriveItem> FakeGoogle::item(const std::string& id) const {
  return impl_->state.drive_model.find(id);
}
std::vector<DriveItem> FakeGoogle::items() const {
  return impl_->state.drive_model.all();
}
void FakeGoogle::put_shared_drive(SharedDrive drive) {
  impl_->state.drive_model.put_shared_drive(std::move(drive));
}
void FakeGoogle::set_max_page_size(std::size_t items) {
  impl_->state.drive_model.set_max_page_size(items);
}
std::shared_ptr<const std::string> FakeGoogle::file_content(const std::string& id) const {
  return impl_->state.drive.content(id);
}
std::vector<UploadSessionInfo> FakeGoogle::upload_sessions() const {
  return impl_->state.uploads.infos();
}
void FakeGoogle::expire_upload_sessions(int status) {
  impl_->state.uploads.expire(std::nullopt, status);
}
void FakeGoogle::expire_upload_session(const std::string& upload_id, int status) {
  impl_->state.uploads.expire(upload_id, status);
}
void FakeGoogle::serve_static(const std::string& path, std::string body, std::string content_type) {
  impl_->state.statics.put(path, std::move(body), std::move(content_type));
}
std::size_t FakeGoogle::peak_concurrent_requests() const {
  return impl_->state.gauge.peak();
}
void FakeGoogle::reset_peak_concurrent_requests() {
  impl_->state.gauge.reset_peak();
}

}  // namespace zephlane::fakes
