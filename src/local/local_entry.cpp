#include "local/local_entry.h"

#include <limits>
#include <utility>

#include "core/hex.h"
#include "core/utf8.h"

namespace zephlane {
namespace {

// A path that is text is unique within its folder as it is. A lossy one gets its bytes in hex
// after a NUL, which no path holds, so it can equal neither another key nor a path.
std::string entry_key(const std::string& path, const std::string& raw_path) {
  if (raw_path.empty()) return path;
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw_path.data());
  return path + '\0' + hex_lower({bytes, raw_path.size()});
}

// Listings run to hundreds of thousands of rows: the object's slots are made once and the texts
// moved in, instead of one key lookup per field.
template <typename Text>
Json entry_json(Text&& name, Text&& path, const LocalEntry& entry) {
  Json json(Json::value_t::object);
  auto& slots = static_cast<Json::object_t::Container&>(json.get_ref<Json::object_t&>());
  slots.reserve(7);
  slots.emplace_back("name", std::forward<Text>(name));
  slots.emplace_back("path", std::forward<Text>(path));
  slots.emplace_back("size", entry.size);
  slots.emplace_back("modifiedMs", entry.modified_ms ? Json(*entry.modified_ms) : Json(nullptr));
  slots.emplace_back("isDir", entry.is_dir);
  slots.emplace_back("key", entry_key(slots[1].second.get_ref<const std::string&>(), entry.raw_path));
  slots.emplace_back("lossy", !entry.raw_path.empty());
  return json;
}

}  // namespace

std::optional<std::int64_t> modified_ms(const timespec& time) {
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000 - 1;
  if (time.tv_sec < 0 || time.tv_sec > kMaxSeconds || time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

void set_local_path(LocalEntry& entry, std::string_view raw) {
  if (is_valid_utf8(raw)) {
    entry.path = raw;
    entry.raw_path.clear();
  } else {
    entry.path = utf8_lossy(raw);
    entry.raw_path = raw;
  }
}

Json local_entry_to_json(const LocalEntry& entry) {
  return entry_json<const std::string&>(entry.name, entry.path, entry);
}

Json local_entry_to_json(LocalEntry&& entry) {
  return entry_json<std::string&&>(std::move(entry.name), std::move(entry.path), entry);
}

}  // namespace zephlane
