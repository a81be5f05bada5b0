// Drive files: list, get (metadata or media), export, create, patch, delete and empty trash.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "fakes/drive_answers.h"
#include "fakes/drive_query.h"
#include "fakes/drive_routes.h"

namespace zephlane::fakes {
namespace {

using nlohmann::json;

constexpr const char* kFileDefault = kFileDefaultFields;
// By default a list answer holds the page-level fields and, for each file, only kind, id, name and
// mimeType.
constexpr const char* kListDefault = "kind,nextPageToken,incompleteSearch,files(kind,id,name,mimeType)";

// Gives the current UTC time as YYYY-MM-DDTHH:MM:SS.mmmZ. tm_year counts from 1900 and tm_mon from
// 0, which explains the offsets below.
std::string now_rfc3339() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return text;
}

// Splits a comma list and drops empty parts: "a,,b," gives a and b, and "" gives nothing. The `<=`
// lets the final part, which ends at the text's end, be read.
std::vector<std::string> split_ids(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The JSON object of a request body (an empty body is an empty object); nullopt when it is not one.
std::optional<json> body_object(const Call& call) {
  if (call.body().empty()) return json::object();
  // Parses without exceptions, so malformed JSON becomes a discarded value instead of a throw.
  json body = json::parse(call.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

Reply parse_error() {
  return google_error(400, "Parse Error", "parseError", "");
}

Reply cannot_add_parent() {
  return google_error(403, "Increasing the number of parents is not allowed.", "cannotAddParent", "");
}

DriveItem root_folder() {
  // Returned by get for the id "root" when the model holds no item with that id.
  return {.id = "root", .name = "My Drive", .mime_type = kFolderType};
}

// Scans a copy of the shared drives that the model returns.
bool is_shared_drive(const FakeState& state, const std::string& id) {
  const auto drives = state.drive_model.shared_drives();
  return std::any_of(drives.begin(), drives.end(), [&](const SharedDrive& d) { return d.id == id; });
}

// A parent must be the root, an item the fake holds, or (for a call that supports all drives) a
// shared drive; the 404 otherwise.
std::optional<Reply> missing_parent(const Call& call, const FakeState& state,
                                    const std::vector<std::string>& parents) {
  // Shared-drive parents count only when supportsAllDrives is exactly "true".
  const bool all_drives = call.param("supportsAllDrives") == "true";
  for (const auto& parent : parents) {
    if (parent == "root" || state.drive_model.find(parent)) continue;
    if (all_drives && is_shared_drive(state, parent)) continue;
    // The first missing parent, in the order given, is the one named in the 404.
    return file_not_found(parent);
  }
  return std::nullopt;
}

// Checks run in order: bearer, then q, then paging, and each failure returns before the model is
// read. Items are filtered before paging, so offsets count matching items only.
Reply list(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const auto query = DriveQuery::parse(call.param("q"));
  if (!query) return invalid_value("Invalid Value");
  // Pages default to 100 items and accept up to 1000, further held to the model's configured
  // maximum.
  const auto window = page_window(call, 100, 1000, state.drive_model.max_page_size());
  if (auto* bad = std::get_if<Reply>(&window)) return *bad;

  json records = json::array();
  for (const auto& item : state.drive_model.select([&](const DriveItem& i) { return query->matches(i); })) {
    records.push_back(file_record(item));
  }
  json answer = {{"kind", "drive#fileList"}, {"incompleteSearch", false}};
  fill_page(answer, "files", records, std::get<PageWindow>(window));
  return selected(call, 200, answer, kListDefault);
}

Reply get(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  // The id is the route pattern's first capture.
  const std::string& id = call.captures.at(0);
  const bool media = call.param("alt") == "media";
  auto content = state.drive.content(id);

  // Looked up up front; for "root" and for content-only ids the result is replaced below.
  std::variant<DriveItem, Reply> found = visible_item(call, state, id);
  if (!state.drive_model.find(id)) {
    // Content seeded without an item still answers, with a record made up from it.
    if (content && media) return media_reply(call, content, "application/octet-stream");
    if (content) {
      // The made-up record takes its size from the content, and size is added to the default
      // selection so that it shows.
      return selected(call, 200, file_record({.id = id, .name = id, .size = content->size()}),
                      std::string(kFileDefault) + ",size");
    }
    if (id == "root") found = root_folder();
  }
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  const DriveItem& item = std::get<DriveItem>(found);

  if (!media) return selected(call, 200, file_record(item), kFileDefault);
  // Workspace types (the application/vnd.google-apps. prefix, folders included) have no
  // downloadable bytes.
  if (item.mime_type.rfind("application/vnd.google-apps.", 0) == 0) {
    return google_error(
        403, "Only files with binary content can be downloaded. Use Export with Docs Editors files.",
        "fileNotDownloadable", "");
  }
  // An item without seeded content downloads as zero bytes.
  if (!content) content = std::make_shared<const std::string>();
  return media_reply(call, content, item.mime_type);
}

Reply not_exportable() {
  return google_error(403, "Export only supports Docs Editors files.", "fileNotExportable", "");
}

// A Google Workspace document's bytes in the asked type: whatever was seeded, whatever the type.
Reply export_file(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string& id = call.captures.at(0);
  const std::string mime_type = call.param("mimeType");
  if (mime_type.empty()) return google_error(400, "Required parameter: mimeType", "required", "");
  auto content = state.drive.content(id);
  // Content seeded without an item stands for a binary file, as media treats it.
  if (content && !state.drive_model.find(id)) return not_exportable();
  const auto found = visible_item(call, state, id);
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  const DriveItem& item = std::get<DriveItem>(found);
  // Only Workspace types other than folders can be exported.
  if (item.mime_type.rfind("application/vnd.google-apps.", 0) != 0 || item.mime_type == kFolderType) {
    return not_exportable();
  }
  if (!content) content = std::make_shared<const std::string>();
  // Sends the whole content as one window, labelled with the requested type rather than the item's
  // own.
  return Reply::window(200, content, 0, content->size(), mime_type);
}

Reply create(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const auto body = body_object(call);
  if (!body) return parse_error();
  // Validation and defaults come from item_from_metadata. An id is drawn only after it succeeds,
  // so a refused call uses up no id.
  auto made = item_from_metadata(call, state, *body);
  if (auto* refused = std::get_if<Reply>(&made)) return *refused;
  DriveItem& item = std::get<DriveItem>(made);
  item.id = state.drive_model.next_item_id();
  state.drive_model.put(item);
  return selected(call, 200, file_record(item), kFileDefault);
}

Reply patch(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string& id = call.captures.at(0);
  // Visibility is checked before the body is read, so an unknown id is a 404 even when the body is
  // malformed.
  const auto found = visible_item(call, state, id);
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  const DriveItem& before = std::get<DriveItem>(found);

  const auto body = body_object(call);
  if (!body) return parse_error();
  std::optional<std::string> name;
  std::optional<bool> trashed;
  try {
    // A name or trashed value of the wrong JSON type makes get throw, and the throw becomes a 400
    // below.
    if (body->contains("name")) name = body->at("name").get<std::string>();
    if (body->contains("trashed")) trashed = body->at("trashed").get<bool>();
  } catch (const json::exception&) {
    return invalid_value("Invalid Value");
  }

  const auto added = split_ids(call.param("addParents"));
  const auto removed = split_ids(call.param("removeParents"));
  // Only added parents are checked; removing a parent that the item lacks is silently ignored.
  if (auto missing = missing_parent(call, state, added)) return *missing;
  // Removals are applied before additions, so an id named in both lists stays.
  auto move = [&](std::vector<std::string> parents) {
    std::erase_if(parents, [&](const std::string& p) {
      return std::find(removed.begin(), removed.end(), p) != removed.end();
    });
    for (const auto& p : added) {
      if (std::find(parents.begin(), parents.end(), p) == parents.end()) parents.push_back(p);
    }
    return parents;
  };
  // Drive keeps an item in one folder: adding a parent without taking one away is refused.
  const auto after = move(before.parents);
  // Parents [a] with addParents=b become [a,b], which is refused. Adding b while removing a gives
  // [b], which is allowed. An item with no parents may gain one.
  if (after.size() > 1 && after.size() > before.parents.size()) return cannot_add_parent();

  // The move is applied again to the item as it stands under the lock, and the returned record
  // reflects that.
  const auto changed = state.drive_model.update(id, [&](DriveItem& item) {
    item.parents = move(item.parents);
    if (name) item.name = *name;
    if (trashed) item.trashed = *trashed;
  });
  // The item may be removed between the visibility check and the update.
  if (!changed) return file_not_found(id);
  return selected(call, 200, file_record(*changed), kFileDefault);
}

Reply remove(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  const std::string& id = call.captures.at(0);
  const auto found = visible_item(call, state, id);
  if (auto* denied = std::get_if<Reply>(&found)) return *denied;
  // Also removes every item whose parents all go with it.
  if (!state.drive_model.remove(id)) return file_not_found(id);
  return no_content();
}

Reply empty_trash(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  // Removes every trashed item, plus whatever lies only below those items.
  state.drive_model.remove_trashed();
  return no_content();
}

}  // namespace

std::variant<DriveItem, Reply> item_from_metadata(const Call& call, const FakeState& state,
                                                  const nlohmann::json& metadata) {
  // The defaults are the name Untitled and the root as parent; the mime type keeps DriveItem's
  // default.
  DriveItem item{.name = "Untitled", .parents = {"root"}};
  try {
    if (metadata.contains("name")) item.name = metadata.at("name").get<std::string>();
    if (metadata.contains("mimeType")) item.mime_type = metadata.at("mimeType").get<std::string>();
    // An explicit parents list replaces the root, so [] means no parent at all.
    if (metadata.contains("parents")) item.parents = metadata.at("parents").get<std::vector<std::string>>();
  } catch (const json::exception&) {
    return invalid_value("Invalid Value");
  }
  // More than one parent is refused with the same error that patch uses; no parent is allowed.
  if (item.parents.size() > 1) return cannot_add_parent();
  if (auto missing = missing_parent(call, state, item.parents)) return *missing;
  // The timestamp is set only once the metadata has passed every check.
  item.modified_time = now_rfc3339();
  return item;
}

void add_file_routes(Router& router, FakeState& state) {
  // Wraps a plain handler into a router callback bound to `state` by reference, so the state must
  // outlive every call the router makes.
  auto route = [&state](Reply (*handler)(const Call&, FakeState&)) {
    return [&state, handler](const Call& call) { return handler(call, state); };
  };
  router.add("GET", "/drive/v3/files", route(list));
  router.add("POST", "/drive/v3/files", route(create));
  router.add("DELETE", "/drive/v3/files/trash", route(empty_trash));  // before the route for any id
  router.add("GET", "/drive/v3/files/([^/]+)", route(get));
  router.add("GET", "/drive/v3/files/([^/]+)/export", route(export_file));
  router.add("PATCH", "/drive/v3/files/([^/]+)", route(patch));
  router.add("DELETE", "/drive/v3/files/([^/]+)", route(remove));
}

}  // namespace zephlane::fakes
