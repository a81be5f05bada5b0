// One request: an easy handle driven by a private multi handle on the calling thread, so a
// stop request can wake the wait at once and the stall guard can watch the gaps between
// received bytes.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>

#include "http/curl/curl_backend.h"
#include "http/curl/curl_failure.h"
#include "http/http_client.h"
#include "http/http_failure.h"

namespace zephlane::http {
namespace {

using Clock = std::chrono::steady_clock;

// These deleters let unique_ptr free the easy handle and the header list on every exit from send,
// throws included.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;

// Checks a multi handle out on construction and gives it back on destruction, so the handle
// returns to the backend even when send throws.
class MultiLease {
 public:
  explicit MultiLease(CurlBackend& client) : client_(client), multi_(client.checkout_multi()) {}
  ~MultiLease() { client_.give_back_multi(multi_); }
  MultiLease(const MultiLease&) = delete;
  MultiLease& operator=(const MultiLease&) = delete;
  CURLM* get() const { return multi_; }

 private:
  CurlBackend& client_;
  CURLM* multi_;
};

// Keeps `easy` in `multi` for the guard's lifetime.
class Attached {
 public:
  // In send this lives in an inner block, so the easy handle leaves the multi before the lease
  // gives the multi back and before the easy handle is cleaned up.
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) throw std::bad_alloc();
  }
  ~Attached() { curl_multi_remove_handle(multi_, easy_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Runs on the thread that requests the stop, or at once if the stop came first; the flag makes the
// callbacks abort, and the wakeup ends curl_multi_poll without waiting out its timeout.
struct WakeOnStop {
  CURLM* multi;
  std::atomic<bool>* stopped;
  void operator()() const noexcept {
    stopped->store(true);
    curl_multi_wakeup(multi);
  }
};

// Trailing CR and LF are trimmed as well because header lines arrive with their line ending.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The state one transfer's callbacks share with the loop that drives it.
struct Transfer {
  // A reference: the request must outlive the transfer, which send ensures by keeping both on its
  // stack.
  const Request& request;
  // Atomic because WakeOnStop writes it from another thread; the other fields are touched only by
  // callbacks running inside curl_multi_perform on the sending thread.
  std::atomic<bool> stopped{false};
  Clock::time_point last_activity = Clock::now();
  bool connected = false;  // the stall guard only watches a set-up connection

  int status = 0;
  HeaderList headers;
  std::string body;
  bool answer_started = false;
  bool headers_reported = false;
  bool stopped_early = false;
  std::exception_ptr callback_error;  // thrown by the caller's on_headers or on_body

  std::uint64_t source_sent = 0;
  bool body_source_failed = false;
  std::string body_source_detail;

  // Starting at -1 makes the first progress report, even at zero bytes, count as a change.
  curl_off_t last_down = -1;
  curl_off_t last_up = -1;

  explicit Transfer(const Request& r) : request(r) {}

  void touch() { last_activity = Clock::now(); }

  // False when the caller's callback threw; the error is kept to be rethrown.
  bool report_headers() {
    // The flag makes on_headers run at most once: at the first body block, or at the end of send
    // for an answer with no body.
    if (headers_reported) return true;
    headers_reported = true;
    if (!request.on_headers) return true;
    try {
      request.on_headers(status, headers);
    } catch (...) {
      callback_error = std::current_exception();
      return false;
    }
    // Touching after the callback keeps time spent in it from counting toward a stall.
    touch();
    return true;
  }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning less than length makes libcurl abort with a write error; send then throws the
  // cancellation.
  if (t.stopped.load()) return 0;
  t.touch();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or an interim answer): only the last one's headers count.
    t.answer_started = true;
    t.headers.clear();
    const std::size_t space = line.find(' ');
    // "HTTP/1.1 404 Not Found" gives the three characters after the first space, "404", so 404; a
    // line with no space gives 0.
    t.status =
        space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return length;
  }
  // The blank line that closes a header block is skipped.
  if (trim(line).empty()) return length;
  // A folded continuation line joins the previous value: "X: a" followed by "  b" gives "a b".
  if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    t.headers.back().second += ' ';
    t.headers.back().second += trim(line);
    return length;
  }
  const std::size_t colon = line.find(':');
  // Lines without a colon are dropped.
  if (colon == std::string_view::npos) return length;
  t.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return length;
}

std::size_t on_body_block(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.stopped.load()) return 0;
  if (!t.report_headers()) return 0;
  // Answers outside 2xx, or requests without on_body, are buffered whole, so an error answer's
  // text stays available in the response.
  if (!t.request.on_body || t.status < 200 || t.status > 299) {
    t.body.append(data, length);
    t.touch();
    return length;
  }
  bool keep_going = false;
  try {
    keep_going = t.request.on_body(std::string_view(data, length));
  } catch (...) {
    t.callback_error = std::current_exception();
    return 0;
  }
  // Time spent in the caller's callback (a throttle wait, say) is not a stall.
  t.touch();
  // Declining more data sets stopped_early; the write error that follows is treated by send as a
  // normal end.
  if (!keep_going) {
    t.stopped_early = true;
    return 0;
  }
  return length;
}

std::size_t on_body_source_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // The abort surfaces as CURLE_ABORTED_BY_CALLBACK; send turns it into a cancellation because
  // stopped is set.
  if (t.stopped.load()) return CURL_READFUNC_ABORT;
  const BodySource& source = *t.request.body_source;
  const std::size_t capacity = size * count;
  std::size_t written = 0;
  try {
    written = source.read(std::span<char>(buffer, capacity));
  } catch (const std::exception& e) {
    t.body_source_failed = true;
    t.body_source_detail = e.what();
    return CURL_READFUNC_ABORT;
  } catch (...) {
    t.body_source_failed = true;
    t.body_source_detail = "the request body source failed";
    return CURL_READFUNC_ABORT;
  }
  t.touch();
  const std::uint64_t remaining = source.size - t.source_sent;
  // Each read is checked against the announced size: too much, or nothing while bytes remain. With
  // size 1000 and 900 sent, a read of 0 reports "gave 900 bytes where 1000 were announced".
  if (written > capacity || written > remaining || (written == 0 && remaining > 0)) {
    t.body_source_failed = true;
    t.body_source_detail = "the request body source gave " + std::to_string(t.source_sent + written) +
                           " bytes where " + std::to_string(source.size) + " were announced";
    return CURL_READFUNC_ABORT;
  }
  t.source_sent += written;
  return written;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.stopped.load()) return 1;
  // libcurl reports progress even while nothing moves, so only changed counts reset the stall
  // timer.
  if (down != t.last_down || up != t.last_up) {
    t.last_down = down;
    t.last_up = up;
    t.touch();
  }
  return 0;
}

// Runs once the connection is set up and before the request goes out; from then on the stall guard
// watches, and before it only the connect timeout applies.
int on_connected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.touch();
  return CURL_PREREQFUNC_OK;
}

const char* version_name(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_1:
      return "H1.1";
    case CURL_HTTP_VERSION_2_0:
      return "H2";
    case CURL_HTTP_VERSION_3:
      return "H3/QUIC";
    default:
      // Any other value, including 0 when libcurl reports none, gives "HTTP".
      return "HTTP";
  }
}

HeaderSlist build_header_list(const Request& request, bool has_body) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  };
  // Headers are checked before any line is allocated.
  check_request_headers(request);
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // The client waits for no interim answer before sending a body.
  if (!find_header(request.headers, "Expect")) append("Expect:");
  // A body goes out with no content type unless the caller names one.
  if (has_body && !find_header(request.headers, "Content-Type")) append("Content-Type:");
  // The list must outlive the transfer; send keeps it until the response is built.
  return HeaderSlist(list);
}

// Returns whether a body goes out.
bool set_method_and_body(CURL* easy, const Request& request, Transfer& transfer) {
  const std::string& method = request.method;
  static const std::string kEmpty;
  const std::string* memory_body = request.body ? &*request.body : nullptr;
  const bool body_method = method == "POST" || method == "PUT" || method == "PATCH";
  // POST, PUT and PATCH without a body still send an empty one; the static kEmpty keeps the
  // pointer valid, as libcurl does not copy POSTFIELDS.
  if (memory_body == nullptr && !request.body_source && body_method) memory_body = &kEmpty;

  if (request.body_source) {
    // POST with a read function streams the body, and the size is announced up front so the reads
    // can be checked against it.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_body_source_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_source->size));
  } else if (memory_body != nullptr) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(memory_body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, memory_body->data());
  } else if (method == "HEAD") {
    // NOBODY makes libcurl send HEAD and read no body; no custom method is needed.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return false;
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  const bool has_body = request.body_source || memory_body != nullptr;
  // A custom method is set only when it differs from libcurl's default for the setup (POST with a
  // body, GET without): PUT with a body or DELETE without one need it.
  if (has_body ? method != "POST" : method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return has_body;
}

// Reads the URL after redirects, falling back to the requested one.
std::string effective_url(CURL* easy, const std::string& fallback) {
  char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  return url != nullptr ? std::string(url) : fallback;
}

}  // namespace

Response CurlBackend::send(const Request& request, std::stop_token stop) {
  // A stop already requested ends the call before any handle is made.
  if (stop.stop_requested()) throw cancelled_error(request.url);
  Transfer transfer(request);

  // Concurrent requests of one client check out separate multi handles, so they never share
  // a connection; the handle and its open connections go back to the client afterwards.
  MultiLease multi(*this);
  EasyHandle easy(curl_easy_init());
  if (!easy) throw std::bad_alloc();

  CURL* e = easy.get();
  configure(e);
  // The buffer must stay valid until the transfer ends, so it lives on send's stack.
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  if (request.follow_redirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  }
  // An empty string asks libcurl to offer and decode every encoding it supports.
  if (request.accept_encoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // The body decision must come first: build_header_list adds an empty Content-Type only when a
  // body goes out.
  const bool has_body = set_method_and_body(e, request, transfer);
  HeaderSlist header_list = build_header_list(request, has_body);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body_block);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

  // The stall guard runs only when no total deadline is set.
  const bool stall_guard = !settings.total_timeout.has_value();
  const auto stall_timeout = settings.stall_timeout;
  bool stalled = false;
  bool cancelled = false;
  CURLMcode multi_failure = CURLM_OK;
  CURLcode result = CURLE_OK;
  {
    Attached attached(multi.get(), e);
    // Declared after Attached, so it is unregistered first; its destructor waits for a callback
    // still running on another thread.
    std::stop_callback<WakeOnStop> wake(stop, WakeOnStop{multi.get(), &transfer.stopped});
    for (;;) {
      int running = 0;
      multi_failure = curl_multi_perform(multi.get(), &running);
      if (multi_failure != CURLM_OK) break;
      // Checked after every perform, so a stop breaks out while the transfer is still running.
      if (transfer.stopped.load()) {
        cancelled = true;
        break;
      }
      if (running == 0) {
        int queued = 0;
        CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
        // A finished handle with no done message is read as success.
        result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_OK;
        break;
      }
      int wait_ms = 1000;
      if (stall_guard && transfer.connected) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.last_activity);
        if (idle >= stall_timeout) {
          stalled = true;
          break;
        }
        // The poll waits only until the stall deadline: with a 60000 ms timeout and 59500 ms idle
        // it waits 500 ms, and 10 s idle gives the cap of 1000 ms.
        wait_ms = static_cast<int>(std::clamp<long long>((stall_timeout - idle).count(), 1, 1000));
      }
      // The poll returns early on socket activity or on WakeOnStop's wakeup.
      multi_failure = curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
      if (multi_failure != CURLM_OK) break;
    }
  }

  // Read before the easy handle is cleaned up at the end of send.
  const std::string url = effective_url(e, request.url);
  // A stop that comes after the answer is complete does not undo it.
  if (cancelled || (result != CURLE_OK && transfer.stopped.load())) throw cancelled_error(url);
  // A callback error is rethrown unchanged ahead of the write error it caused.
  if (transfer.callback_error) std::rethrow_exception(transfer.callback_error);
  if (stalled) {
    HttpError error = stall_error(url, stall_timeout);
    // Marks whether a status line had arrived before the stall.
    if (transfer.answer_started) error.mark_answer_started();
    throw error;
  }
  if (multi_failure != CURLM_OK) {
    throw HttpError(ErrorKind::Other, "error sending request for url (" + url_for_message(url) + ")",
                    {curl_multi_strerror(multi_failure)});
  }
  // A write error caused by on_body declining more data is a requested stop, returned as a
  // response with stopped_early set.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.stopped_early)) {
    TransferFailure failure;
    failure.code = result;
    failure.url = url;
    failure.curl_detail = error_buffer;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &failure.os_errno);
    failure.answer_started = transfer.answer_started;
    failure.body_source_failed = transfer.body_source_failed;
    failure.body_source_detail = transfer.body_source_detail;
    throw classify_failure(failure);
  }

  Response response;
  long status = 0;
  // libcurl's final status replaces the parsed one, so on_headers sees the same code as the
  // response.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  long version = 0;
  curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
  response.status = static_cast<int>(status);
  response.http_version = version_name(version);
  response.effective_url = url;
  response.stopped_early = transfer.stopped_early;
  transfer.status = response.status;
  // Covers answers that delivered no body block (HEAD, 204, an empty body); it does nothing if
  // headers were already reported.
  if (!transfer.report_headers()) std::rethrow_exception(transfer.callback_error);
  response.headers = std::move(transfer.headers);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace zephlane::http
