// The fake's Drive model through its HTTPS routes: listing queries, paging, partial responses,
// item changes, permissions, shared drives, static pages and the concurrency gauge.
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_google.h"
#include "fakes/fake_test_client.h"

namespace zephlane::fakes {
namespace {

using namespace std::chrono_literals;
using namespace zephlane::fakes::testing;
using nlohmann::json;

constexpr const char* kFolder = "application/vnd.google-apps.folder";

// Every call carries the bearer token "t", appended after the caller's headers. It gets a JSON
// Content-Type only when there is a body, so a call without a body sends no Content-Type.
Fetched call(const FakeGoogle& fake, const std::string& method, const std::string& path,
             const std::string& body = "", std::vector<std::string> headers = {}) {
  headers.push_back("Authorization: Bearer t");
  if (!body.empty()) headers.push_back("Content-Type: application/json");
  return fetch(fake.port(), path, {.method = method, .headers = std::move(headers), .body = body});
}

// Collects the "id" of each record in order; at() throws if a record has none.
std::vector<std::string> ids_of(const json& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.at("id").get<std::string>());
  return out;
}

TEST(FakeGoogleDrive, ListQueryMatchesTermsAndRefusesWhatItCannotParse) {
  FakeGoogle fake;
  fake.put_item({.id = "folder", .name = "Photos", .mime_type = kFolder, .parents = {"root"}});
  fake.put_item({.id = "apostrophe", .name = "it's", .parents = {"folder"}});
  fake.put_item({.id = "backslash", .name = R"(back\slash)", .parents = {"folder"}, .trashed = true});
  fake.put_item({.id = "report", .name = "Report 2024.pdf", .parents = {"root"}});
  fake.put_item({.id = "shared", .name = "From a friend", .shared_with_me = true});

  struct Case {
    std::string q;
    std::vector<std::string> ids;  // empty with status 400
    long status = 200;
  };
  const std::vector<Case> cases = {
      {"", {"folder", "apostrophe", "backslash", "report", "shared"}},
      {R"(name = 'it\'s')", {"apostrophe"}},
      {R"(name = 'back\\slash')", {"backslash"}},
      {R"(name contains 'REPORT 20')", {"report"}},
      {R"('folder' in parents)", {"apostrophe", "backslash"}},
      {R"('folder' in parents and trashed = false)", {"apostrophe"}},
      {R"(trashed = true)", {"backslash"}},
      {R"(sharedWithMe = true)", {"shared"}},
      {R"(mimeType = 'application/vnd.google-apps.folder' and 'root' in parents)", {"folder"}},
      {R"(name = 'it's')", {}, 400},
      {R"(name = 'unterminated)", {}, 400},
      {R"(name = 'ends in an escaped quote\')", {}, 400},
      {R"(name = 'bad\nescape')", {}, 400},
      {R"(name = Photos)", {}, 400},
      {R"(owner = 'me')", {}, 400},
      {R"(name = 'a' or name = 'b')", {}, 400},
      {R"(trashed = true and)", {}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    std::string path = "/drive/v3/files?fields=files(id)";
    // An empty q is left out of the URL rather than sent as "q=".
    if (!c.q.empty()) path += "&q=" + url_encode(c.q);
    const Fetched r = call(fake, "GET", path);
    // Each refusal is a 400 with reason "invalid". A bare apostrophe ends the string early, and an
    // escaped closing quote leaves it open. \n is not one of the two escapes, and values must be
    // quoted. owner is no known field, "or" is not accepted, and "and" needs a term after it.
    if (c.status != 200) {
      expect_error(r, c.status, "invalid");
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(ids_of(body_of(r)["files"]), c.ids);
  }
}

TEST(FakeGoogleDrive, ListsPageInOrderWithinDefaultMaximumAndCap) {
  FakeGoogle fake;
  std::vector<std::string> all;
  // The twelve items and twelve shared drives share ids, so both walks must yield the same list.
  for (int i = 0; i < 12; ++i) {
    const std::string id = "n" + std::to_string(i);
    fake.put_item({.id = id, .name = id, .parents = {"root"}});
    fake.put_shared_drive({.id = id, .name = id});
    all.push_back(id);
  }
  struct Case {
    std::string path;
    std::string key;
    // The largest pageSize each list accepts; one more is refused below. Left uncapped, files send
    // all 12 at once, while drives send 10 and then 2.
    std::size_t max_size;
    std::vector<std::size_t> default_pages;  // page sizes with no pageSize and no cap
  };
  const std::vector<Case> cases = {
      {"/drive/v3/files", "files", 1000, {12}},
      {"/drive/v3/drives", "drives", 100, {10, 2}},
  };
  // Every page up to the last, which alone has no nextPageToken.
  auto walk = [&](const std::string& first_path, const std::string& key, std::vector<std::size_t>& sizes) {
    std::vector<std::string> ids;
    std::string next;
    do {
      // The next page is asked for with "&pageToken=", so first_path must already hold a query,
      // which is why both walks below start with one.
      const Fetched r =
          call(fake, "GET", first_path + (next.empty() ? "" : "&pageToken=" + url_encode(next)));
      EXPECT_EQ(r.status, 200) << r.body;
      const json page = body_of(r);
      // More than 20 pages stops the walk, so a token that never runs out fails the comparison
      // instead of looping forever.
      if (r.status != 200 || sizes.size() > 20) break;
      sizes.push_back(page[key].size());
      for (const auto& id : ids_of(page[key])) ids.push_back(id);
      next = page.value("nextPageToken", "");
    } while (!next.empty());
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The cap is reset for each case, because the previous case left it at 5.
    fake.set_max_page_size(1000);
    std::vector<std::size_t> sizes;
    EXPECT_EQ(walk(c.path + "?supportsAllDrives=true", c.key, sizes), all);
    EXPECT_EQ(sizes, c.default_pages);

    fake.set_max_page_size(5);
    sizes.clear();
    // The cap wins over a pageSize at its list's maximum, so the 12 ids come as 5, 5 and 2.
    EXPECT_EQ(walk(c.path + "?pageSize=" + std::to_string(c.max_size), c.key, sizes), all);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 5, 2}));

    // Zero, one over the maximum, a non-number and an unknown token are each refused with 400
    // "invalid".
    const std::vector<std::string> refused = {"pageSize=0", "pageSize=" + std::to_string(c.max_size + 1),
                                              "pageSize=ten", "pageToken=not-a-token"};
    for (const std::string& query : refused) {
      SCOPED_TRACE(query);
      expect_error(call(fake, "GET", c.path + "?" + query), 400, "invalid");
    }
  }
}

TEST(FakeGoogleDrive, FieldsSendOnlyTheSelectedKeysThatHaveValues) {
  FakeGoogle fake;
  fake.put_item(
      {.id = "f",
       .name = "a.jpg",
       .mime_type = "image/jpeg",
       .parents = {"root"},
       .size = 1234,
       .modified_time = "2024-05-01T10:00:00.000Z",
       .md5_checksum = "0123abcd",
       .thumbnail_link = "https://thumbs.example/f",
       .permissions = {{.id = "p1", .type = "user", .role = "owner", .email_address = "me@example.com"}}});
  // With no mime type set, "g" answers application/octet-stream.
  fake.put_item({.id = "g", .name = "bare", .parents = {"root"}});
  fake.put_shared_drive({.id = "d1", .name = "Team", .created_time = "2023-01-01T00:00:00.000Z"});

  struct Case {
    std::string path;
    json expected;
  };
  // Without fields, a file gives only kind, id, name and mimeType. Asked keys that have no value
  // are left out, such as webViewLink on "g" or nextPageToken on a single page, and size is sent
  // as a string. "files/id" selects like "files(id)", and an empty list still sends kind and
  // incompleteSearch.
  const std::vector<Case> cases = {
      {"/drive/v3/files/f",
       {{"kind", "drive#file"}, {"id", "f"}, {"name", "a.jpg"}, {"mimeType", "image/jpeg"}}},
      {"/drive/v3/files/g?fields=id,name,mimeType,webViewLink",
       {{"id", "g"}, {"name", "bare"}, {"mimeType", "application/octet-stream"}}},
      {"/drive/v3/files/f?fields=size,parents,modifiedTime,md5Checksum,thumbnailLink",
       {{"size", "1234"},
        {"parents", {"root"}},
        {"modifiedTime", "2024-05-01T10:00:00.000Z"},
        {"md5Checksum", "0123abcd"},
        {"thumbnailLink", "https://thumbs.example/f"}}},
      {"/drive/v3/files?fields=nextPageToken,files(id,size)",
       {{"files", {{{"id", "f"}, {"size", "1234"}}, {{"id", "g"}}}}}},
      {"/drive/v3/files?fields=files/id", {{"files", {{{"id", "f"}}, {{"id", "g"}}}}}},
      {"/drive/v3/files?q=" + url_encode("'nowhere' in parents"),
       {{"kind", "drive#fileList"}, {"incompleteSearch", false}, {"files", json::array()}}},
      {"/drive/v3/files/f/permissions",
       {{"kind", "drive#permissionList"},
        {"permissions",
         {{{"kind", "drive#permission"},
           {"id", "p1"},
           {"type", "user"},
           {"role", "owner"},
           {"emailAddress", "me@example.com"}}}}}},
      {"/drive/v3/files/f/permissions?fields=permissions(id,type)",
       {{"permissions", {{{"id", "p1"}, {"type", "user"}}}}}},
      {"/drive/v3/drives",
       {{"kind", "drive#driveList"},
        {"drives", {{{"kind", "drive#drive"}, {"id", "d1"}, {"name", "Team"}}}}}},
      {"/drive/v3/drives?fields=drives(id,name,createdTime)",
       {{"drives", {{{"id", "d1"}, {"name", "Team"}, {"createdTime", "2023-01-01T00:00:00.000Z"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Fetched r = call(fake, "GET", c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_of(r), c.expected) << r.body;
  }
  // An unclosed parenthesis, an empty entry and an empty selection are each refused with 400
  // "invalidParameter".
  for (const std::string fields : {"files(id", "id,,name", "files()"}) {
    SCOPED_TRACE(fields);
    expect_error(call(fake, "GET", "/drive/v3/files?fields=" + url_encode(fields)), 400, "invalidParameter");
  }
}

TEST(FakeGoogleDrive, GetAnswersRecordsMediaAndHonoursResourceKeys) {
  FakeGoogle fake;
  // "locked" is visible only to calls that name "locked/rk-1" in X-Goog-Drive-Resource-Keys.
  fake.put_item({.id = "locked", .name = "p.png", .mime_type = "image/png", .resource_key = "rk-1"});
  fake.seed_file_content("locked", "PNGDATA");
  fake.put_item({.id = "doc", .name = "Notes", .mime_type = "application/vnd.google-apps.document"});
  // Content is seeded for "orphan" without putting an item.
  fake.seed_file_content("orphan", "data");

  struct Case {
    std::string name;
    std::string path;
    std::string keys;  // X-Goog-Drive-Resource-Keys, when not empty
    long status;
    json record = nullptr;       // the whole JSON answer, when set
    std::string media{};         // or the bytes and their type
    std::string content_type{};  // content-type header line
  };
  const json root = {{"kind", "drive#file"}, {"id", "root"}, {"name", "My Drive"}, {"mimeType", kFolder}};
  const json locked = {
      {"kind", "drive#file"}, {"id", "locked"}, {"name", "p.png"}, {"mimeType", "image/png"}};
  // "root" answers as the "My Drive" folder though it was never put. A Google document has no
  // media and gives 403. Seeded content alone makes an item whose name is its id, with type
  // application/octet-stream and size 4 from the 4 bytes of "data".
  const std::vector<Case> cases = {
      {"the root folder", "/drive/v3/files/root", "", 200, root},
      {"resource key missing", "/drive/v3/files/locked", "", 404},
      {"resource key of another value", "/drive/v3/files/locked", "locked/rk-2", 404},
      {"resource key given", "/drive/v3/files/locked", "locked/rk-1", 200, locked},
      {"resource key among others", "/drive/v3/files/locked", "other/x, locked/rk-1", 200, locked},
      {"media without the key", "/drive/v3/files/locked?alt=media", "", 404},
      {"media in the item's type", "/drive/v3/files/locked?alt=media", "locked/rk-1", 200, nullptr, "PNGDATA",
       "content-type: image/png"},
      {"a Google document has no media", "/drive/v3/files/doc?alt=media", "", 403},
      {"seeded content without an item",
       "/drive/v3/files/orphan",
       "",
       200,
       {{"kind", "drive#file"},
        {"id", "orphan"},
        {"name", "orphan"},
        {"mimeType", "application/octet-stream"},
        {"size", "4"}}},
      {"its media", "/drive/v3/files/orphan?alt=media", "", 200, nullptr, "data",
       "content-type: application/octet-stream"},
      {"unknown id", "/drive/v3/files/nope", "", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> headers;
    if (!c.keys.empty()) headers.push_back("X-Goog-Drive-Resource-Keys: " + c.keys);
    const Fetched r = call(fake, "GET", c.path, "", headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 404) {
      // Cuts the id from the path. "/drive/v3/files/" is 16 characters, so
      // "/drive/v3/files/locked?alt=media" gives "locked". A path with no '?' takes npos - 16 as
      // the count, which keeps the rest of the string.
      const std::string id = c.path.substr(16, c.path.find('?') - 16);
      expect_error(r, 404, "notFound", "File not found: " + id + ".");
    }
    if (c.status == 403) expect_error(r, 403, "fileNotDownloadable");
    if (!c.record.is_null()) {
      EXPECT_EQ(body_of(r), c.record);
    }
    if (!c.media.empty()) {
      EXPECT_EQ(r.body, c.media);
      EXPECT_TRUE(r.has_header(c.content_type));
    }
  }
}

TEST(FakeGoogleDrive, CreatePatchDeleteAndEmptyTrashChangeTheModel) {
  FakeGoogle fake;
  fake.put_item({.id = "old-parent", .name = "Old", .mime_type = kFolder, .parents = {"root"}});
  fake.put_item({.id = "new-parent", .name = "New", .mime_type = kFolder, .parents = {"root"}});
  fake.put_item({.id = "kid", .name = "kid.txt", .parents = {"new-parent"}});

  // New items get ids "fake-item-1", "fake-item-2" and so on, in order of creation.
  Fetched r = call(fake, "POST", "/drive/v3/files",
                   json{{"name", "Docs"}, {"mimeType", kFolder}, {"parents", {"old-parent"}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r),
            (json{{"kind", "drive#file"}, {"id", "fake-item-1"}, {"name", "Docs"}, {"mimeType", kFolder}}));
  ASSERT_TRUE(fake.item("fake-item-1"));
  EXPECT_EQ(fake.item("fake-item-1")->parents, std::vector<std::string>{"old-parent"});

  // With no parents given, the new item lands in "root".
  r = call(fake, "POST", "/drive/v3/files?fields=id,parents", json{{"name", "notes.txt"}}.dump());
  EXPECT_EQ(body_of(r), (json{{"id", "fake-item-2"}, {"parents", {"root"}}}));
  // Moves fake-item-2 out of root into fake-item-1, which the trash step below relies on.
  r = call(fake, "PATCH", "/drive/v3/files/fake-item-2?addParents=fake-item-1&removeParents=root", "");
  EXPECT_EQ(r.status, 200) << r.body;

  struct Refusal {
    std::string name, method, path, body;
    long status;
    std::string reason;
  };
  // A missing parent is 404. Two parents, or adding a parent without removing one, is 403
  // cannotAddParent. A cut-off body is 400 parseError, and a non-boolean trashed is 400 invalid.
  const std::vector<Refusal> refusals = {
      {"create under a missing parent", "POST", "/drive/v3/files", R"({"name":"x","parents":["missing"]})",
       404, "notFound"},
      {"create in two folders", "POST", "/drive/v3/files",
       R"({"name":"x","parents":["old-parent","new-parent"]})", 403, "cannotAddParent"},
      {"create from a broken body", "POST", "/drive/v3/files", R"({"name":)", 400, "parseError"},
      {"add a parent without removing one", "PATCH", "/drive/v3/files/fake-item-1?addParents=new-parent", "",
       403, "cannotAddParent"},
      {"patch with a wrong type", "PATCH", "/drive/v3/files/fake-item-1", R"({"trashed":"yes"})", 400,
       "invalid"},
      {"patch an unknown item", "PATCH", "/drive/v3/files/nope", R"({"name":"x"})", 404, "notFound"},
      {"delete an unknown item", "DELETE", "/drive/v3/files/nope", "", 404, "notFound"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    expect_error(call(fake, c.method, c.path, c.body), c.status, c.reason);
  }
  // Five items: the three that were put plus the two created above.
  EXPECT_EQ(fake.items().size(), 5u);  // nothing made by the refused calls
  EXPECT_EQ(fake.item("fake-item-1")->parents, std::vector<std::string>{"old-parent"});

  r = call(
      fake, "PATCH",
      "/drive/v3/files/fake-item-1?addParents=new-parent&removeParents=old-parent&fields=id,name,parents",
      R"({"name":"Documents"})");
  // One call both renames and moves, and the fields list trims the answer.
  EXPECT_EQ(body_of(r), (json{{"id", "fake-item-1"}, {"name", "Documents"}, {"parents", {"new-parent"}}}));

  r = call(fake, "PATCH", "/drive/v3/files/fake-item-1?fields=trashed", R"({"trashed":true})");
  EXPECT_EQ(body_of(r), (json{{"trashed", true}}));
  // Emptying the trash answers 204 with no body and removes the trashed folder together with what
  // is in it.
  r = call(fake, "DELETE", "/drive/v3/files/trash");
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  // The trashed folder went with what was inside it.
  EXPECT_FALSE(fake.item("fake-item-1"));
  EXPECT_FALSE(fake.item("fake-item-2"));
  // "kid" stays, because it lives in new-parent rather than in the trash.
  EXPECT_TRUE(fake.item("kid"));

  // Deleting a folder outright also removes "kid" inside it, which leaves only old-parent.
  EXPECT_EQ(call(fake, "DELETE", "/drive/v3/files/new-parent").status, 204);
  std::vector<std::string> left;
  for (const auto& item : fake.items()) left.push_back(item.id);
  EXPECT_EQ(left, std::vector<std::string>{"old-parent"});
}

TEST(FakeGoogleDrive, PermissionsAreListedCreatedAndDeleted) {
  FakeGoogle fake;
  fake.put_item(
      {.id = "f", .name = "f.txt", .permissions = {{.id = "owner-1", .type = "user", .role = "owner"}}});

  // Permission ids count from perm-1 in order of creation. Without fields, the answer holds kind,
  // id, type and role.
  Fetched r = call(fake, "POST", "/drive/v3/files/f/permissions", R"({"role":"reader","type":"anyone"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r),
            (json{{"kind", "drive#permission"}, {"id", "perm-1"}, {"type", "anyone"}, {"role", "reader"}}));
  // An "anyone" permission does not fill in web_view_link.
  EXPECT_FALSE(fake.item("f")->web_view_link);
  r = call(fake, "POST", "/drive/v3/files/f/permissions?fields=id,emailAddress",
           R"({"role":"writer","type":"user","emailAddress":"a@example.com"})");
  EXPECT_EQ(body_of(r), (json{{"id", "perm-2"}, {"emailAddress", "a@example.com"}}));
  EXPECT_EQ(ids_of(body_of(call(fake, "GET", "/drive/v3/files/f/permissions"))["permissions"]),
            (std::vector<std::string>{"owner-1", "perm-1", "perm-2"}));

  // Each body is refused with 400: no type, an unknown role, a user without emailAddress, and a
  // body that is not JSON.
  for (const std::string body : {R"({"role":"reader"})", R"({"type":"anyone","role":"boss"})",
                                 R"({"type":"user","role":"reader"})", "not json"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call(fake, "POST", "/drive/v3/files/f/permissions", body).status, 400);
  }

  // A deleted permission is gone, so the second delete is 404, and the rest keep their order.
  EXPECT_EQ(call(fake, "DELETE", "/drive/v3/files/f/permissions/perm-1").status, 204);
  expect_error(call(fake, "DELETE", "/drive/v3/files/f/permissions/perm-1"), 404, "notFound",
               "Permission not found: perm-1.");
  ASSERT_EQ(fake.item("f")->permissions.size(), 2u);
  EXPECT_EQ(fake.item("f")->permissions[1].id, "perm-2");

  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/drive/v3/files/nope/permissions"},
           {"POST", "/drive/v3/files/nope/permissions"},
           {"DELETE", "/drive/v3/files/nope/permissions/perm-2"}}) {
    SCOPED_TRACE(method + " " + path);
    // An unknown file gives 404 "File not found" on each permission route, even though a body is
    // sent to all three.
    expect_error(call(fake, method, path, R"({"role":"reader","type":"anyone"})"), 404, "notFound",
                 "File not found: nope.");
  }
}

TEST(FakeGoogleDrive, NewRoutesCheckTheTokenAndTakeFaults) {
  FakeGoogle fake;
  fake.put_item(
      {.id = "abc", .name = "abc", .permissions = {{.id = "p1", .type = "anyone", .role = "reader"}}});
  struct Route {
    std::string method, path, body;
  };
  // DELETE of "abc" comes last, because the routes before it need the item to exist.
  const std::vector<Route> routes = {
      {"GET", "/drive/v3/files", ""},
      {"POST", "/drive/v3/files", R"({"name":"n"})"},
      {"GET", "/drive/v3/files/abc", ""},
      {"PATCH", "/drive/v3/files/abc", R"({"name":"m"})"},
      {"GET", "/drive/v3/files/abc/permissions", ""},
      {"POST", "/drive/v3/files/abc/permissions", R"({"role":"reader","type":"anyone"})"},
      {"DELETE", "/drive/v3/files/abc/permissions/p1", ""},
      {"DELETE", "/drive/v3/files/trash", ""},
      {"GET", "/drive/v3/drives", ""},
      {"DELETE", "/drive/v3/files/abc", ""},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.method + " " + route.path);
    const Fetched anonymous = fetch(fake.port(), route.path, {.method = route.method, .body = route.body});
    expect_error(anonymous, 401, "authError");

    // A fault pushed for "METHOD path" matches a call to that path with a query added, and it
    // serves one call only. The faulted call must leave the model alone, or the plain DELETE of p1
    // after it would find no permission.
    fake.push_fault(route.method + " " + route.path, {.status = 503, .body = "{}"});
    EXPECT_EQ(call(fake, route.method, route.path + "?fields=id", route.body).status, 503);
    const long status = call(fake, route.method, route.path, route.body).status;
    EXPECT_TRUE(status == 200 || status == 204) << status;
  }
}

TEST(FakeGoogleServer, ServesStaticPagesWithoutAToken) {
  FakeGoogle fake;
  // The length argument keeps the embedded zero bytes, where construction from a C string would
  // stop.
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  fake.serve_static("/thumbs/a=s480", png, "image/png");

  const Fetched anonymous = fetch(fake.port(), "/thumbs/a=s480");
  EXPECT_EQ(anonymous.status, 200);
  EXPECT_EQ(anonymous.body, png);
  EXPECT_TRUE(anonymous.has_header("content-type: image/png"));
  // kAuthorized sends the same "Bearer t" as call(), as the log check below shows.
  EXPECT_EQ(fetch(fake.port(), "/thumbs/a=s480", kAuthorized).status, 200);
  EXPECT_EQ(fetch(fake.port(), "/thumbs/a=s220", kAuthorized).status, 404);
  // Static pages answer only GET on the exact path; another path or another method gets 404.
  EXPECT_EQ(fetch(fake.port(), "/thumbs/a=s480", {.method = "POST"}).status, 404);

  // The log holds all four requests in order, with their status, and header lookup there ignores
  // case.
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].header("authorization"), "");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[1].header("authorization"), "Bearer t");
}

TEST(FakeGoogleServer, PeakConcurrencyCountsRequestsHeldOpen) {
  std::vector<std::future<Fetched>> pending;  // outlives the fake, whose end releases them
  // control_api enables /_control/requests, which is counted like any other request.
  auto fake = std::make_unique<FakeGoogle>(FakeGoogleOptions{.control_api = true});
  const int port = fake->port();
  EXPECT_EQ(fake->peak_concurrent_requests(), 0u);

  Client one_connection;  // one after the other: never two at once
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(one_connection.fetch(port, "/drive/v3/about", kAuthorized).status, 200);
  ASSERT_EQ(one_connection.fetch(port, "/_control/requests").status, 200);
  // Four requests made one after another on one connection never overlap, so the peak is 1.
  EXPECT_EQ(fake->peak_concurrent_requests(), 1u);
  fake->reset_peak_concurrent_requests();
  EXPECT_EQ(fake->peak_concurrent_requests(), 0u);

  fake->clear_requests();
  // There is one delayed fault per request, and each holds its GET open for 60 seconds.
  for (int i = 0; i < 3; ++i) fake->push_fault("GET /drive/v3/about", {.delay = 60s});
  for (int i = 0; i < 3; ++i) {
    pending.push_back(
        std::async(std::launch::async, [port] { return fetch(port, "/drive/v3/about", kAuthorized); }));
  }
  // Polls every 5 ms, for up to 30 seconds, until all three requests are logged, which means all
  // three are held open at once.
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       fake->requests().size() < 3 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(fake->requests().size(), 3u);
  EXPECT_EQ(fake->peak_concurrent_requests(), 3u);
  // Destroying the fake ends the held requests, so each pending fetch finishes with a curl error.
  fake.reset();
  for (auto& f : pending) EXPECT_NE(f.get().code, CURLE_OK);
}

}  // namespace
}  // namespace zephlane::fakes
