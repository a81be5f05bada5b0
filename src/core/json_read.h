// The strict JSON reading layer every decoder uses. Texts are parsed with duplicate keys
// and trailing text refused; values are read with exact types and integer widths. Errors
// are JsonError with a short text naming what was expected ("invalid type: string \"x\",
// expected u8", "missing field `downloadDir`"), which AppError::Json displays.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephlane {

// Key order is kept wherever we write records, so one JSON type serves both ways.
using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json {

// Parses a whole text; only white space may follow the value; a key twice in one object fails.
Json parse_strict(std::string_view text);

// How a value is named in type errors: `string "x"`, "integer `5`", "floating point `1.5`", ...
std::string describe(const Json& value);
[[noreturn]] void fail_type(const Json& value, std::string_view expected);

bool read_bool(const Json& value);
std::string read_string(const Json& value);
double read_f64(const Json& value);
// An integer from 0 to `max`; `expected` names the width ("u8", "u32", "u64").
std::uint64_t read_unsigned(const Json& value, std::uint64_t max, std::string_view expected);
std::vector<std::string> read_string_array(const Json& value);
// An integer within the signed 64-bit range; fractions, exponents and floats are refused.
std::int64_t read_i64(const Json& value);
// Writes an absent text as null.
Json nullable(const std::optional<std::string>& text);

// Reads a record given as an object (by key) or as an array (by position, in key order).
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record_name, std::vector<std::string_view> keys);
  // The field's value, or nullptr when absent from an object. Null counts as present.
  const Json* find(std::string_view key) const;
  const Json& require(std::string_view key) const;  // missing → "missing field `key`"
  // The field's value, or nullptr when absent or null (null reads as absent).
  const Json* present(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;

  bool boolean(std::string_view key) const { return read_bool(require(key)); }
  bool boolean_or(std::string_view key, bool absent) const;
  std::string string(std::string_view key) const { return read_string(require(key)); }
  double f64(std::string_view key) const { return read_f64(require(key)); }
  std::uint64_t unsigned_int(std::string_view key, std::uint64_t max, std::string_view expected) const {
    return read_unsigned(require(key), max, expected);
  }

 private:
  const Json& value_;
  std::vector<std::string_view> keys_;
};

}  // namespace json
}  // namespace zephlane
