// The strict JSON layer: parse_strict over any text, then every typed reader over the value,
// a record over it, and the settings reader. What parses writes back to the same value, and
// settings as stored read back as they were saved (so a saved row never fails a start).
#include <cstdint>
#include <limits>

#include "core/json_read.h"
#include "core/settings.h"
#include "fuzz_input.h"

using namespace zephlane;

namespace {

template <typename Fn>
void reading(Fn&& fn) {
  try {
    fn();
  } catch (const JsonError&) {
  }
}

void read_every_way(const Json& value) {
  (void)json::describe(value);
  reading([&] { (void)json::read_bool(value); });
  reading([&] { (void)json::read_string(value); });
  reading([&] { (void)json::read_f64(value); });
  reading([&] { (void)json::read_i64(value); });
  reading([&] { (void)json::read_unsigned(value, 255, "u8"); });
  reading([&] { (void)json::read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64"); });
  reading([&] { (void)json::read_string_array(value); });
  reading([&] {
    json::RecordReader record(value, "Fuzz", {"a", "b", "c"});
    reading([&] { (void)record.string("a"); });
    reading([&] { (void)record.optional_string("b"); });
    reading([&] { (void)record.boolean_or("c", true); });
    reading([&] { (void)record.unsigned_int("b", 10, "u8"); });
    reading([&] { (void)record.f64("c"); });
  });
}

void settings_round_trip(const Json& value) {
  AppSettings saved;
  try {
    saved = sanitize_settings(read_settings(value));
  } catch (const JsonError&) {
    return;
  }
  const std::string stored = settings_to_json(saved).dump();
  try {
    if (sanitize_settings(read_settings(json::parse_strict(stored))) != saved) {
      fuzzing::fail("settings read back differ: " + stored);
    }
  } catch (const JsonError& e) {
    fuzzing::fail("saved settings do not read back: " + stored + ": " + e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json value;
  try {
    value = json::parse_strict(fuzzing::as_text(data, size));
  } catch (const JsonError&) {
    return 0;
  }
  read_every_way(value);
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) read_every_way(item);
  }
  const std::string text = value.dump();
  try {
    if (json::parse_strict(text) != value) fuzzing::fail("written value reads back different: " + text);
  } catch (const JsonError& e) {
    fuzzing::fail("written value does not parse: " + text + ": " + e.what());
  }
  settings_round_trip(value);
  return 0;
}
