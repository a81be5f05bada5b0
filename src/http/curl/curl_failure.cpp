/*
 * Maps a failed libcurl transfer to an HttpError. kind_of turns the CURLcode, together with
 * whether an answer had started or the body source failed, into an ErrorKind. step_of picks the
 * phrase naming the failing step. classify_failure gathers the causes, builds the error through
 * http_failure and carries the answer-started flag over.
 */
#include "http/curl/curl_failure.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace zephlane::http {
namespace {

ErrorKind kind_of(const TransferFailure& f) {
  // Only CURLE_OPERATION_TIMEDOUT is a Timeout; resolving, connecting and every TLS setup failure
  // below count as Connect.
  switch (f.code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return ErrorKind::Connect;
    // Failures while sending, or when no usable answer came back, count as Request.
    case CURLE_SEND_ERROR:
    // A streamed body cannot be replayed on a new connection; the caller sends it afresh.
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return ErrorKind::Request;
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      // The kind depends on whether a status line arrived: CURLE_RECV_ERROR after "HTTP/2 200" is
      // Body, before it Request.
      return f.answer_started ? ErrorKind::Body : ErrorKind::Request;
    case CURLE_PARTIAL_FILE:
      return ErrorKind::Body;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
      // A read error is always Body; an abort by callback is Body only when the body source
      // failed, and any other abort is Other.
      return f.body_source_failed || f.code == CURLE_READ_ERROR ? ErrorKind::Body : ErrorKind::Other;
    case CURLE_BAD_CONTENT_ENCODING:
      return ErrorKind::Decode;
    default:
      return ErrorKind::Other;
  }
}

std::string_view step_of(ErrorKind kind, const TransferFailure& f) {
  switch (kind) {
    case ErrorKind::Timeout:
      return "operation timed out";
    case ErrorKind::Connect:
      return "error trying to connect";
    case ErrorKind::Request:
      return "error sending request";
    case ErrorKind::Body:
      // Body splits by side: a body source failure or read error names the request body, anything
      // else the response body.
      return f.body_source_failed || f.code == CURLE_READ_ERROR ? "error sending request body"
                                                                : "error reading response body";
    case ErrorKind::Decode:
      return "error decoding response body";
    case ErrorKind::Cancelled:
      return "request cancelled";
    case ErrorKind::Other:
      break;
  }
  // Other, and any kind not returned above, reuse the generic sending phrase.
  return "error sending request";
}

}  // namespace

HttpError classify_failure(const TransferFailure& f) {
  const ErrorKind kind = kind_of(f);
  std::vector<std::string> causes;
  if (f.body_source_failed) {
    // The body source's own message replaces libcurl's, which only reports the abort.
    causes.push_back(f.body_source_detail);
  } else {
    // An empty error buffer falls back to libcurl's generic text for the code.
    causes.push_back(f.curl_detail.empty() ? curl_easy_strerror(f.code) : f.curl_detail);
  }
  if (f.os_errno != 0) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may be to its own static text rather than to
    // buffer, so the return value is used.
    causes.push_back(strerror_r(static_cast<int>(f.os_errno), buffer, sizeof buffer));  // GNU form
  }
  HttpError error = http_failure(kind, step_of(kind, f), f.url, std::move(causes));
  // Keeps whether an answer had begun, which libcurl's code alone does not tell.
  if (f.answer_started) error.mark_answer_started();
  return error;
}

}  // namespace zephlane::http
