/*
 * Implements the shared readers: an integer check that refuses unsigned values above the signed
 * 64-bit limit, and optional-string reading and writing in which absent and null mean the same.
 */
#include "auth/json_fields.h"

#include <limits>

namespace zephlane::auth::detail {

std::int64_t read_i64(const Json& value) {
  if (!value.is_number_integer()) json::fail_type(value, "i64");
  // An unsigned value such as 9223372036854775808, one past the int64 maximum, would wrap when
  // read as int64, so it is refused here.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw JsonError("invalid value: integer `" + value.dump() + "`, expected i64");
  }
  return value.get<std::int64_t>();
}

std::optional<std::string> read_optional_string(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  return json::read_string(*value);
}

Json optional_string_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace zephlane::auth::detail
