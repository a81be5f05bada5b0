/*
 * Supplies Google's OAuth and Drive addresses. from_env swaps each one for its environment
 * variable when that variable is set.
 */
#include "core/endpoints.h"

#include <cstdlib>

namespace zephlane {
namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  // An unset or empty variable keeps the default.
  if (!value || !*value) return fallback;
  std::string text = value;
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

GoogleEndpoints GoogleEndpoints::google() {
  return {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
          "https://www.googleapis.com/drive/v3", "https://www.googleapis.com/upload/drive/v3"};
}

GoogleEndpoints GoogleEndpoints::from_env() {
  GoogleEndpoints e = google();
  return {env_or("ZEPHLANE_OAUTH_AUTH_URL", e.oauth_auth_url),
          env_or("ZEPHLANE_OAUTH_TOKEN_URL", e.oauth_token_url),
          env_or("ZEPHLANE_DRIVE_API_URL", e.drive_api_url),
          env_or("ZEPHLANE_DRIVE_UPLOAD_URL", e.drive_upload_url)};
}

}  // namespace zephlane
