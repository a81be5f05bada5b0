/*
 * Keeps the names of left-behind keyring items as one JSON array in kv_store. Parsing tells a
 * missing row, which gives an empty list, from a damaged value, which gives none.
 * change_left_behind runs the parse, the caller's edit and the write inside one kv_update, so
 * edits made at the same time are not lost.
 */
#include "auth/items_left_behind.h"

#include <algorithm>

#include "core/error.h"
#include "core/json_read.h"

namespace zephlane::auth {
namespace {

std::optional<std::vector<std::string>> parse_left_behind(const std::optional<std::string>& text) {
  std::vector<std::string> names;
  if (!text) return names;
  // With exceptions off, bad text parses to a discarded value, which is not an array and so reads
  // as damaged.
  const Json list = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return std::nullopt;
  for (const Json& name : list) {
    // A single non-string entry spoils the whole list; it is not skipped.
    if (!name.is_string()) return std::nullopt;
    names.push_back(name.get<std::string>());
  }
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> load_left_behind(Database& db) {
  return parse_left_behind(kv_get(db, kItemsLeftBehindKey));
}

bool noted_in(const std::vector<std::string>& list, const std::string& account) {
  return std::find(list.begin(), list.end(), account) != list.end();
}

void change_left_behind(Database& db, const std::function<bool(std::vector<std::string>&)>& change) {
  kv_update(db, kItemsLeftBehindKey,
            [&](const std::optional<std::string>& text) -> std::optional<std::string> {
              std::optional<std::vector<std::string>> list = parse_left_behind(text);
              // Returning none leaves the row untouched, both for a damaged list and when `change`
              // declines to save.
              if (!list || !change(*list)) return std::nullopt;
              try {
                return Json(*list).dump();
              } catch (const nlohmann::json::exception& e) {
                throw AppError::json(e.what());
              }
            });
}

}  // namespace zephlane::auth
