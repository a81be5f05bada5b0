/*
 * Parses JSON through a SAX handler wrapped around the library's DOM builder, so a duplicate key
 * can stop the parse as soon as it is seen. Values are then read with type and range checks that
 * turn any mismatch into a JsonError naming what was found and what was expected. describe and
 * fail_type give every read_ function one message form. RecordReader finds a field by key in an
 * object or by position in an array, and its accessors build on find, require and present.
 */
#include "core/json_read.h"

#include <limits>
#include <set>

namespace zephlane::json {
namespace {

// SAX front for the DOM builder that refuses a key given twice in one object.
class StrictSax {
 public:
  explicit StrictSax(Json& result) : dom_(result, true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  // Each open object gets its own key set on the stack, so the same key in sibling or nested
  // objects is allowed.
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    // Returning false stops the parse; the key is kept so parse_strict can report it ahead of the
    // resulting parse failure.
    if (!keys_.back().insert(k).second) {
      duplicate_ = k;
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    // Popping here keeps the top of the stack matched to the object whose keys come next.
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  // Returning false ends the parse; the trimmed message is kept for parse_strict.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (auto pos = error_.find("] "); error_.starts_with("[json.exception") && pos != std::string::npos) {
      error_ = error_.substr(pos + 2);
    }
    return false;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }
  const std::string& error() const { return error_; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::set<std::string>> keys_;
  std::optional<std::string> duplicate_;
  std::string error_;
};

}  // namespace

Json parse_strict(std::string_view text) {
  // The library would skip a leading byte-order mark; JSON texts we read may not carry one.
  if (text.starts_with("\xEF\xBB\xBF")) throw JsonError("expected value at line 1 column 1");
  Json result;
  StrictSax sax(result);
  // The final true is strict mode: anything but white space after the value is a parse error.
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  // Checked first, because a refused key also makes sax_parse return false and must not be
  // reported as a generic parse error.
  if (sax.duplicate()) throw JsonError("duplicate field `" + *sax.duplicate() + "`");
  // An empty message falls back to "invalid JSON".
  if (!ok) throw JsonError(sax.error().empty() ? "invalid JSON" : sax.error());
  return result;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // Signed and unsigned storage read the same to the user, e.g. 5 gives "integer `5`".
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump() quotes and escapes the text, giving string "x" with its quotes.
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void fail_type(const Json& value, std::string_view expected) {
  throw JsonError("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

bool read_bool(const Json& value) {
  if (!value.is_boolean()) fail_type(value, "a boolean");
  return value.get<bool>();
}

std::string read_string(const Json& value) {
  if (!value.is_string()) fail_type(value, "a string");
  return value.get<std::string>();
}

double read_f64(const Json& value) {
  if (!value.is_number()) fail_type(value, "f64");
  return value.get<double>();
}

std::uint64_t read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (!value.is_number_integer()) fail_type(value, expected);  // unsigned counts as integer too
  // A value held as signed fits only when it is not negative: -1 with max 255 fails as "invalid
  // value: integer `-1`, expected u8".
  bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= max
                                         : value.get<std::int64_t>() >= 0 &&
                                               static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max;
  if (!fits)
    throw JsonError("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
  return value.is_number_unsigned() ? value.get<std::uint64_t>()
                                    : static_cast<std::uint64_t>(value.get<std::int64_t>());
}

std::vector<std::string> read_string_array(const Json& value) {
  if (!value.is_array()) fail_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) out.push_back(read_string(item));
  return out;
}

std::int64_t read_i64(const Json& value) {
  // is_number_integer is false for floats, so 1.5 or 1e3 fails here as a type error.
  if (!value.is_number_integer()) fail_type(value, "i64");
  // Values above 9223372036854775807 can only be held as unsigned and would wrap on the signed
  // read, so they are refused.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw JsonError("invalid value: integer `" + value.dump() + "`, expected i64");
  }
  return value.get<std::int64_t>();
}

Json nullable(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

RecordReader::RecordReader(const Json& value, std::string_view record_name,
                           std::vector<std::string_view> keys)
    : value_(value), keys_(std::move(keys)) {
  std::string expected = "struct " + std::string(record_name);
  // An array record needs exactly one element per key: three keys and a two-element array give
  // "invalid length 2, expected struct X with 3 elements".
  if (value_.is_array()) {
    if (value_.size() != keys_.size()) {
      throw JsonError("invalid length " + std::to_string(value_.size()) + ", expected " + expected +
                      " with " + std::to_string(keys_.size()) + " elements");
    }
  } else if (!value_.is_object()) {
    // Anything neither array nor object fails as "invalid type: ..., expected struct X".
    fail_type(value_, expected);
  }
}

const Json* RecordReader::find(std::string_view key) const {
  if (value_.is_array()) {
    // Position i of the array is the field named keys_[i]; a key not in the list reads as absent.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) return &value_[i];
    }
    return nullptr;
  }
  auto it = value_.find(std::string(key));
  return it == value_.end() ? nullptr : &*it;
}

const Json& RecordReader::require(std::string_view key) const {
  const Json* v = find(key);
  if (!v) throw JsonError("missing field `" + std::string(key) + "`");
  return *v;
}

const Json* RecordReader::present(std::string_view key) const {
  const Json* v = find(key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<std::string> RecordReader::optional_string(std::string_view key) const {
  // Absent or null gives nullopt; any other non-string value fails read_string.
  const Json* v = present(key);
  if (!v) return std::nullopt;
  return read_string(*v);
}

bool RecordReader::boolean_or(std::string_view key, bool absent) const {
  // Only an absent field takes the default; a present null reaches read_bool and fails as "invalid
  // type: null, expected a boolean".
  const Json* v = find(key);
  return v ? read_bool(*v) : absent;
}

}  // namespace zephlane::json
