/*
 * Runs Google sign-in through a one-shot HTTP listener on the loopback address. run_oauth_login
 * picks the client, makes the PKCE verifier, its challenge and the CSRF state, and opens the
 * consent page. It then blocks in await_code, which accepts browser connections one at a time
 * until one carries the right state and a code. The listening socket closes before the code is
 * exchanged. The tokens are then cached under no account and the status is built. If the status
 * did not file the tokens under an account, keep_unfiled_sign_in saves them as legacy tokens.
 */
#include "auth/sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <glib.h>

#include "auth/accounts_registry.h"
#include "auth/oauth_config.h"
#include "auth/token_refresh.h"
#include "core/logging.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace zephlane::auth {
namespace {

constexpr std::string_view kLogTarget = "zephlane_lib::auth::sign_in";
constexpr std::string_view kBodyStyle =
    "font-family:system-ui;background:#0f172a;color:#f8fafc;display:grid;place-items:center;height:100vh;"
    "margin:0";

// Turns each three bytes into four characters, then a leftover byte into two characters or two
// bytes into three, with no padding; e.g. 4 bytes give 4 + 2 = 6 characters.
std::string base64url(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (size - i == 1) {
    const unsigned v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (size - i == 2) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    for (int shift : {18, 12, 6}) out += kAlphabet[(v >> shift) & 63];
  }
  return out;
}

// `indent` only sets the spaces after each newline of the markup; texts go in unescaped, and the
// callers shown pass fixed text.
std::string card_page(int indent, std::string_view title, std::string_view card_style,
                      std::string_view heading, std::string_view heading_style, std::string_view paragraph) {
  const std::string nl = "\n" + std::string(static_cast<std::size_t>(indent), ' ');
  std::string page = "<!doctype html><meta charset='utf-8'><title>";
  page.append(title).append("</title>");
  page.append(nl).append("<body style='").append(kBodyStyle).append("'>");
  page.append(nl).append("<div style='").append(card_style).append("'>");
  page.append(nl).append("<h1 style='").append(heading_style).append("'>").append(heading).append("</h1>");
  page.append(nl).append("<p style='color:#cbd5e1;line-height:1.5'>").append(paragraph).append("</p>");
  page.append(nl).append("</div></body>");
  return page;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space and '%' plus two hex digits becomes that byte; any other '%' stays literal,
// so "a%2" or "%zz" pass unchanged, and the result goes through utf8_lossy.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return utf8_lossy(out);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Listener {
  UniqueFd fd;
  int port = 0;
};

// Binding port 0 lets the system pick a free port, which getsockname reads back for the redirect;
// non-blocking so accept after poll cannot hang on a vanished connection.
Listener listen_on_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) throw AppError::io_errno(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    throw AppError::io_errno(errno);
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw AppError::io_errno(errno);
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

using Deadline = std::chrono::steady_clock::time_point;

// Waits until `fd` is readable; false when the deadline passed first.
bool wait_readable(int fd, Deadline deadline) {
  for (;;) {
    // Rounded up, so 0.3 ms left still waits 1 ms rather than reporting the deadline passed; poll
    // waits at most a minute per call, and EINTR recomputes the time left.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000 * 60)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) throw AppError::io_errno(errno);
  }
}

void write_all(int fd, std::string_view bytes) {
  // A browser that went away is no reason to fail the sign-in.
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a closed browser socket from raising SIGPIPE; any error or zero-byte send
    // ends the write quietly.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct OAuthClient {
  std::string id, secret;
};

// Custom client first, else the built-in one; with neither the sign-in fails before any socket
// opens.
OAuthClient choose_client(TokenStore& store) {
  std::optional<OAuthConfig> config = load_custom_oauth_config(*store.db());
  if (!config) config = builtin_oauth_client();
  if (!config) throw AppError::auth(kNoClientText);
  return {config->client_id, config->client_secret};
}

// Only an http(s) address with a host can carry the query.
void check_auth_url(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) {
    throw AppError::auth(std::string(kBadAuthUrlPrefix) + "relative URL without a base");
  }
  const std::string_view rest = std::string_view(url).substr(scheme_end + 3);
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
    throw AppError::auth(std::string(kBadAuthUrlPrefix) + "empty host");
  }
}

std::string authorization_url(const std::string& base, const OAuthClient& client, const std::string& redirect,
                              const std::string& challenge, const std::string& csrf_state) {
  check_auth_url(base);
  const FormFields query = {
      {"client_id", client.id},      {"redirect_uri", redirect},        {"response_type", "code"},
      {"scope", kSignInScope},       {"access_type", "offline"},        {"prompt", "consent"},
      {"code_challenge", challenge}, {"code_challenge_method", "S256"}, {"state", csrf_state}};
  return base + (base.find('?') == std::string::npos ? "?" : "&") + encode_form(query);
}

// Waits for the browser's redirect and answers it; the code it carried when it passed.
std::string await_code(int listener, const std::string& expected_state, Deadline deadline) {
  for (;;) {
    // One deadline covers all connections, so stray requests cannot stretch the wait beyond
    // options.wait.
    if (!wait_readable(listener, deadline)) throw AppError::auth(kTimeoutText);
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      // A connection that vanished between poll and accept gives EAGAIN or ECONNABORTED, and the
      // wait resumes.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      throw AppError::io_errno(errno);
    }
    if (!wait_readable(connection.get(), deadline)) throw AppError::auth(kTimeoutText);
    // One recv of at most kCallbackReadLimit bytes is taken as the request; a connection that
    // closes without sending (n == 0) is dropped.
    std::string buffer(kCallbackReadLimit, '\0');
    ssize_t n;
    do {
      n = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw AppError::io_errno(errno);
    if (n == 0) continue;
    buffer.resize(static_cast<std::size_t>(n));

    const std::string target = request_target(utf8_lossy(buffer));
    // An icon request gets an empty 404 and does not end the wait.
    if (target == "/favicon.ico") {
      write_all(connection.get(), kFaviconAnswer);
      continue;
    }
    // callback_values throws for a target that does not read as a path after the loopback address.
    // Beyond that, any request without the matching state ends the sign-in with the state error, a
    // bare "/" included.
    const CallbackValues values = callback_values(target);
    // The state first: an `error` from anyone but our own redirect is a forgery.
    if (!values.state || *values.state != expected_state) {
      write_all(connection.get(), http_answer(400, kStatePage));
      log::warn(kLogTarget, "sign-in callback with a wrong or missing state");
      throw AppError::auth(kStateMismatchText);
    }
    if (values.error) {
      write_all(connection.get(), http_answer(400, refusal_page(*values.error)));
      log::warn(kLogTarget, "sign-in refused by Google");
      throw AppError::auth(kRefusedPrefix + *values.error);
    }
    // Right state but no code: the connection closes unanswered and the wait goes on.
    if (!values.code) continue;
    // Checked only when the redirect reports a scope; one without "auth/drive" fails with
    // kMissingDriveText.
    if (values.scope && values.scope->find("auth/drive") == std::string::npos) {
      write_all(connection.get(), http_answer(400, missing_permission_page()));
      throw AppError::auth(kMissingDriveText);
    }
    write_all(connection.get(), http_answer(200, success_page()));
    return *values.code;
  }
}

StoredTokens exchange_code(TokenStore& store, const OAuthClient& client, const std::string& code,
                           const std::string& redirect, const std::string& verifier) {
  const FormFields form = {{"code", code},
                           {"client_id", client.id},
                           {"client_secret", client.secret},
                           {"redirect_uri", redirect},
                           {"code_verifier", verifier},
                           {"grant_type", "authorization_code"}};
  const http::Response response = token_endpoint_post(*store.http(), store.token_url(), form);
  // Any status outside 200–299 fails; the thrown message carries the body, while the log gets only
  // the status.
  if (response.status < 200 || response.status > 299) {
    log::warn(kLogTarget, "sign-in code exchange refused", {{"status", std::to_string(response.status)}});
    throw AppError::auth(kExchangeFailedPrefix + std::to_string(response.status) + "): " + response.body);
  }
  const GoogleTokenResponse answer = parse_token_response(response);
  // The expiry comes from store.now_unix() and expires_in through token_expires_at; a missing
  // token_type takes kDefaultTokenType.
  return StoredTokens{answer.access_token, answer.refresh_token,
                      token_expires_at(store.now_unix(), answer.expires_in),
                      answer.token_type.value_or(kDefaultTokenType)};
}

// A sign-in whose status did not learn the account (Google had not answered yet): its tokens go
// to the legacy entry, never over another account's, and no account stays active, so that the
// next start reads them and its status files them under the account Google names then.
void keep_unfiled_sign_in(TokenStore& store, std::uint64_t generation) {
  // Holds the registry update lock across the cache check and both writes.
  std::lock_guard update(accounts_registry_update_lock());
  // Filed meanwhile (a late answer), signed out or replaced: nothing of this sign-in to keep.
  const std::optional<LoadedTokens> in_use = store.cached_tokens_of(generation);
  // A set account means the status filed the tokens; only tokens still bound to no account are
  // kept here.
  if (!in_use || in_use->account) return;
  try {
    store.write_tokens_entry(kLegacyTokensAccount, store.fallback_path(), in_use->tokens);
    AccountsRegistry registry = load_accounts_registry(*store.db());
    if (registry.active_email) {
      registry.active_email.reset();
      save_accounts_registry(*store.db(), registry);
    }
  } catch (const AppError& e) {
    log::warn(kLogTarget, "the new sign-in could not be kept for the next start", {{"error", e.debug()}});
  }
}

}  // namespace

// getrandom may fill fewer bytes than asked, so it loops until all n are filled, retrying on
// EINTR; 48 bytes give 64 characters, 24 give 32.
std::string random_url_token(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t filled = 0;
  while (filled < n) {
    const ssize_t got = ::getrandom(bytes.data() + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    filled += static_cast<std::size_t>(got);
  }
  return base64url(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}

std::string pkce_challenge(std::string_view verifier) {
  // SHA-256 gives 32 bytes, which g_checksum_get_digest writes and reports in length; base64url
  // makes them 43 characters.
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()),
                    static_cast<gssize>(verifier.size()));
  unsigned char digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  return base64url(digest, length);
}

// Escapes the five characters that matter in text and quoted attributes, which lets refusal_page
// echo the error from the query.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string success_page() {
  return card_page(
      16, "Zephlane — Đăng nhập thành công",
      "background:#1e293b;padding:32px 40px;border-radius:18px;border:1px solid "
      "#334155;max-width:460px;text-align:center",
      "Đăng nhập thành công!", "color:#38bdf8;margin-top:0",
      "Tài khoản Google Drive đã được kết nối với <strong>Zephlane</strong>. Bạn có thể đóng tab "
      "trình duyệt này và quay lại ứng dụng.");
}

std::string missing_permission_page() {
  return card_page(
      24, "Zephlane — Thiếu quyền Google Drive",
      "background:#1e293b;padding:32px 40px;border-radius:18px;border:1px solid "
      "#ef4444;max-width:480px;text-align:center",
      "Thiếu quyền Google Drive", "color:#f87171;margin-top:0",
      "Bạn chưa tích chọn ô cấp quyền truy cập Google Drive trên màn hình xác nhận của Google. Vui "
      "lòng quay lại <strong>Zephlane</strong>, bấm <strong>Đăng nhập với Google</strong> lại và "
      "tích chọn ô quyền Google Drive.");
}

std::string refusal_page(std::string_view error) {
  const std::string nl = "\n" + std::string(17, ' ');
  std::string page = "<!doctype html><meta charset='utf-8'><title>Zephlane OAuth</title>";
  page.append(nl).append("<body style='").append(kBodyStyle).append("'>");
  page.append(nl).append(
      "<div style='background:#1e293b;padding:32px;border-radius:16px;max-width:460px;text-align:center'>");
  page.append(nl)
      .append("<h1>Đăng nhập bị từ chối</h1><p>")
      .append(html_escape(error))
      .append("</p></div></body>");
  return page;
}

// Any status but 200 goes out as 400 Bad Request; Content-Length counts the page's bytes, not its
// accented characters.
std::string http_answer(int status, std::string_view page) {
  std::string out = status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
         "\r\nConnection: close\r\n\r\n";
  out.append(page);
  return out;
}

// Second word of the first line without its CR: "GET /callback?code=x HTTP/1.1" gives
// "/callback?code=x"; an empty or one-word line gives "/".
std::string request_target(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t i = 0;
  auto next_word = [&]() -> std::optional<std::string_view> {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i == line.size()) return std::nullopt;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    return line.substr(start, i - start);
  };
  next_word();
  const auto target = next_word();
  return target ? std::string(*target) : std::string("/");
}

CallbackValues callback_values(std::string_view target) {
  // The target continues "http://127.0.0.1": only a path, query, fragment or port may follow.
  std::string_view rest = target;
  // `digits` counts the colon too, so ":8080/callback" gives 5 and drops ":8080", while ":" alone
  // or ":123456" throws.
  if (!rest.empty() && rest.front() == ':') {
    std::size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 1 || digits > 6)
      throw AppError::auth(std::string(kBadCallbackPrefix) + "invalid port number");
    rest.remove_prefix(digits);
  }
  // After the optional port only nothing, a path, a query or a fragment may follow; "x/callback"
  // throws.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    throw AppError::auth(std::string(kBadCallbackPrefix) + "invalid IPv4 address");
  }
  CallbackValues values;
  const std::size_t q = rest.find('?');
  if (q == std::string_view::npos) return values;
  std::string_view query = rest.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces from "&&" or a trailing '&' are skipped; a name without '=' gets an empty
    // value, unknown names are ignored.
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string name = form_decode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    if (name == "code")
      values.code = std::move(value);
    else if (name == "state")
      values.state = std::move(value);
    else if (name == "error")
      values.error = std::move(value);
    else if (name == "scope")
      values.scope = std::move(value);
  }
  return values;
}

AuthStatus run_oauth_login(TokenStore& store, const SignInContext& context, const SignInOptions& options) {
  const OAuthClient client = choose_client(store);
  const std::string verifier = random_url_token(48);
  const std::string challenge = pkce_challenge(verifier);
  const std::string csrf_state = random_url_token(24);
  std::string code;
  std::string redirect;
  {
    Listener listener = listen_on_loopback();
    redirect = "http://127.0.0.1:" + std::to_string(listener.port) + "/callback";
    const std::string url = authorization_url(context.auth_url, client, redirect, challenge, csrf_state);
    log::info(kLogTarget, "sign-in waiting for the browser", {{"port", std::to_string(listener.port)}});
    context.browser.open(url);
    code = await_code(listener.fd.get(), csrf_state, std::chrono::steady_clock::now() + options.wait);
  }
  const StoredTokens tokens = exchange_code(store, client, code, redirect, verifier);
  // Whose they are is known once the status names the user; until then they belong to no account.
  const std::uint64_t generation = store.set_cached_tokens(tokens, std::nullopt);
  AuthStatus status = auth_status(store, context.who_signed_in);
  // Runs after the status, since only then is it known whether the tokens were filed under an
  // account.
  keep_unfiled_sign_in(store, generation);
  log::info(kLogTarget, "sign-in finished");
  return status;
}

}  // namespace zephlane::auth
