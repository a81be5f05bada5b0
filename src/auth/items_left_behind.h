// The list of Secret Service items left behind: the account names of the items a keyring call did
// not finish in time for, kept in kv_store as a JSON array under "secret_items_left_behind_v1". Such
// an item may hold a record older than its fallback file, or one signed out since, so the token
// store neither reads nor writes it until it is settled. A value that is not an array of names is
// damaged: it counts as naming every item and is never rewritten.
//
//   if (auto noted = load_left_behind(db); noted && !noted_in(*noted, name)) { /* use the item */ }
//   change_left_behind(db, [&](std::vector<std::string>& names) { names.push_back(name); return true; });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"

namespace zephlane::auth {

// The kv_store key of the items left behind.
inline constexpr const char* kItemsLeftBehindKey = "secret_items_left_behind_v1";

// The noted names; none when the list is damaged. Throws AppError when the database fails.
std::optional<std::vector<std::string>> load_left_behind(Database& db);
bool noted_in(const std::vector<std::string>& list, const std::string& account);
// Reads the list, lets `change` edit the names and saves them when it says so (true), all in one
// write transaction: another instance on the data folder may note or erase names meanwhile, and no
// change may be lost. A damaged list is never handed to `change`, nor rewritten. Throws AppError
// Database.
void change_left_behind(Database& db, const std::function<bool(std::vector<std::string>&)>& change);

}  // namespace zephlane::auth
