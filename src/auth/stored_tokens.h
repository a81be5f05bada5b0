// StoredTokens: one Google account's OAuth tokens as the back end keeps them between runs.
// The record is stored as compact JSON (keys access_token, refresh_token, expires_at,
// token_type, in that order) in a Secret Service item or a fallback file; the token store
// reads and writes it, the refresh replaces it, and every Drive request takes its access token.
//
//   StoredTokens t = read_stored_tokens(json::parse_strict(text));  // throws JsonError
//   std::string text = stored_tokens_to_json(t).dump();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_read.h"

namespace zephlane::auth {

struct StoredTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;  // none when Google gave none
  std::int64_t expires_at = 0;               // Unix seconds
  std::string token_type;
  bool operator==(const StoredTokens&) const = default;
};

// Keys in any order, other keys ignored; access_token, expires_at (signed 64-bit) and
// token_type required; refresh_token may be null or missing. Throws JsonError.
StoredTokens read_stored_tokens(const Json& value);
// Keys in order; dump() gives the stored compact text.
Json stored_tokens_to_json(const StoredTokens& tokens);

// Parses a stored text; none when it is not a readable record (such a record counts as absent).
std::optional<StoredTokens> parse_stored_tokens(std::string_view text);

// Whether both records come from one sign-in: the same refresh token (a refresh keeps it), or
// without one the same access token.
bool same_grant(const StoredTokens& a, const StoredTokens& b);

}  // namespace zephlane::auth
