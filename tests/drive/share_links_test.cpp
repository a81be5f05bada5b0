// Share links through their command against the fake's Drive: the permission each item gets,
// the address answered and per-item failures (the per-item runner's limits are tested with
// removing shared items).
#include <algorithm>

#include <gtest/gtest.h>

#include "drive/share_bench.h"
#include "drive/share_links.h"

namespace zephlane::drive {
namespace {

using testing::file_item;
using testing::folder_item;
using testing::ShareBench;

using testing::kBadFileId;
// Query that each item's lookup after sharing must carry; the test below also finds it inside the
// decode-error addresses that the failures report.
const std::string kFieldsQuery = "fields=id,name,mimeType,webViewLink&supportsAllDrives=true";

// Returns a copy of the item whose web view link is replaced by the given one.
fakes::DriveItem with_link(fakes::DriveItem item, std::optional<std::string> link) {
  item.web_view_link = std::move(link);
  return item;
}

// Adds a role key only when one is given, so an absent role (nullopt) and a JSON null role reach
// the command as different arguments, as the writer cases need.
Json create(ShareBench& bench, const Json& ids, const std::optional<Json>& role = std::nullopt) {
  Json args = {{"fileIds", ids}};
  if (role) args["role"] = *role;
  return bench.ok("create_drive_share_links", args);
}

TEST(ShareLinks, EachItemGetsAnAnyonePermissionAndItsAddress) {
  ShareBench bench;
  bench.fake().put_item(
      with_link(file_item("a", "Report.pdf"), "https://drive.google.com/file/d/a/view?x=1"));
  bench.fake().put_item(folder_item("f", "Photos"));
  // The link holds only white space, one of them a no-break space, so the answer falls back to the
  // built file address ending in ?usp=sharing.
  bench.fake().put_item(with_link(file_item("b", "Notes"), " \u00a0"));
  // A link with spaces around real text is not blank: it comes back untouched, spaces included.
  bench.fake().put_item(with_link(file_item("s", "Spaced"), " https://x/s "));
  bench.fill_listing_cache();

  // The padded " a " is trimmed, so the item is shared and reported as "a".
  const Json result = create(bench, {" a ", "f", "b", "s"});

  // The answer lists items in the order they finish, so it is sorted by fileId before comparing.
  std::vector<Json> links = result["links"];
  std::sort(links.begin(), links.end(),
            [](const Json& x, const Json& y) { return x["fileId"] < y["fileId"]; });
  EXPECT_EQ(Json(links), Json::parse(R"([
    {"fileId":"a","name":"Report.pdf","url":"https://drive.google.com/file/d/a/view?x=1"},
    {"fileId":"b","name":"Notes","url":"https://drive.google.com/file/d/b/view?usp=sharing"},
    {"fileId":"f","name":"Photos","url":"https://drive.google.com/drive/folders/f?usp=sharing"},
    {"fileId":"s","name":"Spaced","url":" https://x/s "}])"));
  EXPECT_EQ(result["failed"], Json::array());
  // The serialized answer must start with the links key, before failed.
  EXPECT_EQ(result.dump().find(R"({"links":[{"fileId":)"), 0u);  // key order of the answer

  for (const char* id : {"a", "f", "b", "s"}) {
    SCOPED_TRACE(id);
    const auto item = bench.fake().item(id);
    ASSERT_EQ(item->permissions.size(), 1u);
    EXPECT_EQ(item->permissions[0].type, "anyone");
    EXPECT_EQ(item->permissions[0].role, "reader");
    const auto posts = bench.core.fake->requests();
    // Finds the item's permission POST in the fake's log; each item must have one.
    const auto post = std::find_if(posts.begin(), posts.end(), [&](const fakes::LoggedRequest& r) {
      return r.method == "POST" && r.path == bench.drive_path(std::string(id) + "/permissions");
    });
    ASSERT_NE(post, posts.end());
    EXPECT_EQ(post->query, "supportsAllDrives=true");
    EXPECT_EQ(post->body, R"({"role":"reader","type":"anyone"})");
    EXPECT_EQ(post->header("content-type"), "application/json");
    const auto get = std::find_if(posts.begin(), posts.end(), [&](const fakes::LoggedRequest& r) {
      return r.method == "GET" && r.path == bench.drive_path(id);
    });
    ASSERT_NE(get, posts.end());
    EXPECT_EQ(get->query, kFieldsQuery);
    // The lookup GET comes after the permission POST, so the address is read only once the item is
    // shared.
    EXPECT_GT(get - posts.begin(), post - posts.begin());
  }
  // Creating links leaves the cached listing in place.
  EXPECT_TRUE(bench.listing_cached());
}

TEST(ShareLinks, WriterOnlyForExactlyWriter) {
  struct Case {
    std::optional<Json> role;  // none: no role key at all
    const char* granted;
  };
  // Only the exact string "writer" grants writer; a case variant, a leading space, owner, JSON
  // null and an absent role all grant reader.
  const Case cases[] = {{"writer", "writer"},    {"Writer", "reader"}, {" writer", "reader"},
                        {"owner", "reader"},     {"reader", "reader"}, {nullptr, "reader"},
                        {std::nullopt, "reader"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role ? c.role->dump() : "absent");
    ShareBench bench;
    bench.fake().put_item(file_item("a", "a"));
    EXPECT_EQ(create(bench, {"a"}, c.role)["links"].size(), 1u);
    EXPECT_EQ(bench.fake().item("a")->permissions.at(0).role, c.granted);
  }
}

TEST(ShareLinks, FallbackAddressUsesTheAnswersIdAndType) {
  ShareBench bench;
  bench.fake().put_item(file_item("a", "a"));
  // The lookup answers another id, a folder type, a null webViewLink and an unknown key: the
  // fallback is built from "other" and the folder form, while fileId stays the requested "a" and
  // the extra key is ignored.
  bench.fake().push_fault(
      "GET /drive/v3/files/a",
      {.status = 200,
       .body = R"({"id":"other","name":"Shared","mimeType":"application/vnd.google-apps.folder",)"
               R"("webViewLink":null,"extra":[1]})"});
  EXPECT_EQ(
      create(bench, {"a"})["links"],
      Json::parse(
          R"([{"fileId":"a","name":"Shared","url":"https://drive.google.com/drive/folders/other?usp=sharing"}])"));
  // The folder type with a trailing space is not matched, so the file form is built.
  EXPECT_EQ(fallback_share_url("x", "application/vnd.google-apps.folder "),
            "https://drive.google.com/file/d/x/view?usp=sharing");
}

TEST(ShareLinks, FailuresBelongToTheirItem) {
  ShareBench bench;
  for (const char* id : {"ok", "refused", "dup", "noname"}) bench.fake().put_item(file_item(id, id));
  bench.fake().push_fault(
      "POST /drive/v3/files/refused/permissions",
      {.status = 403, .body = testing::google_error_body(403, "Sharing is off", "forbidden")});
  bench.fake().push_fault("GET /drive/v3/files/dup",
                          {.status = 200, .body = R"({"id":"dup","name":"a","name":"b"})"});
  // An answer without a name also fails to decode.
  bench.fake().push_fault("GET /drive/v3/files/noname", {.status = 200, .body = R"({"id":"noname"})"});
  // 129 characters is too long for an id; here that fails only its own item, while the slash in
  // the next test fails the whole call.
  const std::string long_id(129, 'z');

  const Json result = create(bench, {"ok", "missing", "refused", long_id, "dup", "noname"});

  EXPECT_EQ(result["links"].size(), 1u);
  EXPECT_EQ(result["links"][0]["fileId"], "ok");
  std::vector<std::string> failed = result["failed"];
  std::sort(failed.begin(), failed.end());
  // Shared prefix of the decode failures; the failing address includes the fake's port and the
  // lookup's full query.
  const std::string decode =
      ": Lỗi mạng HTTP: error decoding response body for url (https://127.0.0.1:" + bench.port() +
      "/drive/v3/files/";
  EXPECT_EQ(failed, (std::vector<std::string>{
                        "dup" + decode + "dup?" + kFieldsQuery + ")",
                        "missing: Lỗi Google Drive API (404): File not found: missing.",
                        "noname" + decode + "noname?" + kFieldsQuery + ")",
                        "refused: Lỗi Google Drive API (403): Sharing is off",
                        long_id + ": Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + long_id,
                    }));
  // A refused permission is not followed by the item's lookup; a bad id sends nothing.
  EXPECT_TRUE(bench.sent_to("GET", bench.drive_path("refused")).empty());
  // The over-long id never reaches the fake, not even as part of a path.
  for (const auto& r : bench.fake().requests()) EXPECT_EQ(r.path.find(long_id), std::string::npos);
}

TEST(ShareLinks, NothingIsSentForNoIdsOrABadOne) {
  ShareBench bench;
  bench.fake().put_item(file_item("a", "a"));
  // An empty id list answers empty links and failures.
  EXPECT_EQ(create(bench, Json::array()), Json::parse(R"({"links":[],"failed":[]})"));
  // One malformed id fails the whole call with the bad-id text before anything is sent.
  EXPECT_EQ(bench.error("create_drive_share_links", {{"fileIds", {"a", "b/c"}}}), kBadFileId);
  // A role that is not a string is rejected while the arguments are parsed.
  EXPECT_EQ(bench.error("create_drive_share_links", {{"fileIds", {"a"}}, {"role", 1}}),
            "invalid args `role` for command `create_drive_share_links`: invalid type: integer `1`, expected "
            "a string");
  // None of the three calls above sent a request, so item "a" holds no permission.
  EXPECT_TRUE(bench.fake().requests().empty());
  EXPECT_TRUE(bench.fake().item("a")->permissions.empty());
}

}  // namespace
}  // namespace zephlane::drive
