// Small readers shared by the auth records: signed 64-bit integers and optional texts,
// on top of the strict JSON layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/json_read.h"

namespace zephlane::auth::detail {

// An integer within the signed 64-bit range; fractions, exponents and floats are refused.
std::int64_t read_i64(const Json& value);
// Absent or null → none; otherwise a string.
std::optional<std::string> read_optional_string(const Json* value);
// Absent or null → null; otherwise the text.
Json optional_string_json(const std::optional<std::string>& text);

}  // namespace zephlane::auth::detail
