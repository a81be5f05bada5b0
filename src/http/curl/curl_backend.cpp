#include "http/curl/curl_backend.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zephlane::http {
namespace {

void ensure_curl_initialised() {
  static const bool initialised = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw HttpBuildError("libcurl failed to initialise");
    return true;
  }();
  (void)initialised;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlBackend*>(user)->locks.at(data).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlBackend*>(user)->locks.at(data).unlock();
}

CURLcode use_shared_roots(CURL*, void* ssl_ctx, void* user) {
  static_cast<const RootStore*>(user)->install_in(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

}  // namespace

CurlBackend::CurlBackend(ClientSettings client_settings)
    : settings(std::move(client_settings)), roots(RootStore::shared(settings.extra_roots_pem)) {
  ensure_curl_initialised();
  share = curl_share_init();
  if (share == nullptr) throw HttpBuildError("libcurl could not make a share handle");
  bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(share);
    throw HttpBuildError("libcurl could not share DNS and TLS sessions");
  }
}

CurlBackend::~CurlBackend() {
  for (CURLM* multi : idle_multis_) curl_multi_cleanup(multi);
  curl_share_cleanup(share);
}

CURLM* CurlBackend::checkout_multi() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_multis_.empty()) {
      CURLM* multi = idle_multis_.back();
      idle_multis_.pop_back();
      return multi;
    }
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) throw std::bad_alloc();
  // One transfer per handle at a time, so never multiplexed streams on one connection.
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(settings.max_idle_connections_per_host));
  return multi;
}

void CurlBackend::give_back_multi(CURLM* multi) {
  {
    std::lock_guard lock(idle_mutex_);
    if (idle_multis_.size() < static_cast<std::size_t>(settings.max_idle_connections_per_host)) {
      idle_multis_.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

void CurlBackend::configure(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, settings.https_redirects_only ? "https" : "http,https");
  // ALPN picks HTTP/1.1 or HTTP/2 on TLS. libcurl has no settings for HTTP/2 window sizes,
  // adaptive windows or keep-alive pings: its own behaviour applies.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  if (settings.total_timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout->count()));
  }
  const long idle_seconds =
      std::max<long>(1, static_cast<long>(settings.idle_connection_keep.count() / 1000));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, idle_seconds);
  // libcurl caps the whole cache, not each host; the clients talk to very few hosts.
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(settings.max_idle_connections_per_host));
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, settings.tcp_nodelay ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 60L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 30L);
  if (!settings.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
  // Fewer, larger blocks for fast links. An upload body hands over up to 256 KiB per call (the
  // slice its pacing meters), so the upload buffer takes a whole slice: half the rounds of the
  // transfer loop that a 128 KiB buffer needs.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  // Off: a bearer token must never follow a redirect to another host.
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  // libcurl loads no bundle of its own: every connection verifies against the shared store.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_shared_roots);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, roots.get());
}

}  // namespace zephlane::http
