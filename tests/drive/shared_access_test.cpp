// Revoking share links and removing one's own access to shared items, through their commands
// against the fake's Drive: which permissions go, which never do, the account e-mail and how
// it matches, per-item failures, the thumbnail files and the listing cache.
#include <algorithm>

#include <gtest/gtest.h>

#include "drive/share_bench.h"
#include "drive/shared_access.h"

namespace zephlane::drive {
namespace {

using namespace std::chrono_literals;
using testing::file_item;
using testing::google_error_body;
using testing::ShareBench;
using testing::write_thumbnail;

using testing::kBadFileId;
// Failure text for an item whose permission list holds none of the account's own permissions, as
// with a link-only or owner-only item.
const std::string kNoOwnPermission =
    "Dữ liệu đầu vào không hợp lệ: Tệp này được chia sẻ qua liên kết công khai hoặc nhóm (không gắn trực "
    "tiếp "
    "email của bạn), vui lòng gỡ trên drive.google.com.";
// Failure text used when listing the item's permissions is refused with 403.
const std::string kListRefused =
    "Dữ liệu đầu vào không hợp lệ: Tệp này được chia sẻ qua liên kết công khai hoặc bạn không có quyền xem "
    "danh "
    "sách chia sẻ — vui lòng gỡ trên drive.google.com.";
const std::string kMe = "me@example.com";

// Builds a user permission carrying an e-mail; the role defaults to reader.
fakes::DrivePermission user(std::string id, std::string email, std::string role = "reader") {
  return {.id = std::move(id), .type = "user", .role = std::move(role), .email_address = std::move(email)};
}
// Builds an anyone permission, which has no e-mail.
fakes::DrivePermission anyone(std::string id, std::string role = "reader") {
  return {.id = std::move(id), .type = "anyone", .role = std::move(role)};
}

// A file whose name equals its id, marked shared with me, holding exactly the given permissions.
fakes::DriveItem shared_item(const std::string& id, std::vector<fakes::DrivePermission> permissions) {
  auto item = file_item(id, id);
  item.shared_with_me = true;
  item.permissions = std::move(permissions);
  return item;
}

// Permission ids of the item in the fake's stored order; the item must exist, since it is
// dereferenced.
std::vector<std::string> permission_ids(ShareBench& bench, const std::string& id) {
  const auto item = bench.fake().item(id);
  std::vector<std::string> out;
  for (const auto& p : item->permissions) out.push_back(p.id);
  return out;
}

// Arguments for removing shared items; the pipelines test also sends them to the link command,
// which answers without error despite the extra userEmail key.
Json remove_args(const Json& ids, const Json& email = kMe) {
  return {{"fileIds", ids}, {"userEmail", email}};
}

// --- revoking links ------------------------------------------------------------------------

TEST(RevokeLinks, DeletesEveryAnyonePermissionOfEachItem) {
  ShareBench bench;
  // Both anyone permissions go whatever their role; the account's own user permission stays.
  bench.fake().put_item(shared_item("a", {anyone("p1"), user("p2", kMe, "writer"), anyone("p3", "writer")}));
  // Item b has no anyone permission, so it is only listed and nothing is deleted.
  bench.fake().put_item(shared_item("b", {user("p4", "other@example.com")}));
  bench.fill_listing_cache();

  // The answer counts the items handled, b included though nothing was deleted there; " a " is
  // trimmed.
  EXPECT_EQ(bench.ok("revoke_drive_share_links", {{"fileIds", {" a ", "b"}}}), 2);

  EXPECT_EQ(permission_ids(bench, "a"), std::vector<std::string>{"p2"});
  EXPECT_EQ(permission_ids(bench, "b"), std::vector<std::string>{"p4"});
  // Items are handled one after another: each item's list, then its deletes, before the next item
  // starts.
  EXPECT_EQ(bench.request_lines(), (std::vector<std::string>{
                                       "GET /drive/v3/files/a/permissions",
                                       "DELETE /drive/v3/files/a/permissions/p1",
                                       "DELETE /drive/v3/files/a/permissions/p3",
                                       "GET /drive/v3/files/b/permissions",
                                   }));
  for (const auto& r : bench.drive_requests()) {
    // Revoking lists only id and type; every request keeps supportsAllDrives=true.
    EXPECT_EQ(r.query, r.method == "GET" ? "supportsAllDrives=true&fields=permissions(id,type)"
                                         : "supportsAllDrives=true");
  }
  // Revoking leaves the cached listing in place.
  EXPECT_TRUE(bench.listing_cached());
}

TEST(RevokeLinks, StopsAtTheFirstFailureKeepingWhatWasDone) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::string error;
  };
  const std::string long_id(129, 'z');
  // In each case a valid "a" comes first and "c" last, around the failing id.
  const Case cases[] = {
      {"missing item", {"a", "missing", "c"}, "Lỗi Google Drive API (404): File not found: missing."},
      {"bad id", {"a", "b/c", "c"}, kBadFileId},
      {"id too long",
       {"a", long_id, "c"},
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + long_id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareBench bench;
    bench.fake().put_item(shared_item("a", {anyone("p1")}));
    bench.fake().put_item(shared_item("c", {anyone("p2")}));
    // The first failure ends the call, and its text is the call's error.
    EXPECT_EQ(bench.error("revoke_drive_share_links", {{"fileIds", c.ids}}), c.error);
    // Ids are checked one at a time in order: a's link is already deleted when the failing id is
    // reached, and it stays deleted.
    EXPECT_TRUE(permission_ids(bench, "a").empty());
    EXPECT_EQ(permission_ids(bench, "c"), std::vector<std::string>{"p2"});
    // Nothing after the failure is even listed.
    EXPECT_TRUE(bench.sent_to("GET", bench.drive_path("c/permissions")).empty());
  }
}

TEST(RevokeLinks, PermissionAlreadyGoneCountsAsDeleted) {
  ShareBench bench;
  bench.fake().put_item(shared_item("a", {anyone("p1"), anyone("p2")}));
  // A 404 on deleting p1 counts as already gone; the 410 on p2 fails the call.
  bench.fake().push_fault(
      "DELETE /drive/v3/files/a/permissions/p1",
      {.status = 404, .body = google_error_body(404, "Permission not found: p1.", "notFound")});
  bench.fake().push_fault("DELETE /drive/v3/files/a/permissions/p2",
                          {.status = 410, .body = google_error_body(410, "Gone", "deleted")});
  EXPECT_EQ(bench.error("revoke_drive_share_links", {{"fileIds", {"a"}}}),
            "Lỗi Google Drive API (410): Gone");
  // The second run meets no fault, so both links go and the count is 1.
  EXPECT_EQ(bench.ok("revoke_drive_share_links", {{"fileIds", {"a"}}}), 1);
  EXPECT_TRUE(permission_ids(bench, "a").empty());
  // An empty id list answers 0.
  EXPECT_EQ(bench.ok("revoke_drive_share_links", {{"fileIds", Json::array()}}), 0);
}

TEST(RevokeLinks, UnreadablePermissionListFailsTheCall) {
  struct Case {
    const char* body;
    const char* detail;
  };
  // Each body breaks the list: a duplicated key, a missing id, a missing type, a type that is not
  // a string and no permissions key.
  const Case cases[] = {
      {R"({"permissions":[{"id":"p1","type":"anyone","type":"user"}]})", "duplicate"},
      {R"({"permissions":[{"type":"anyone"}]})", "missing field `id`"},
      {R"({"permissions":[{"id":"p1"}]})", "missing field `type`"},
      {R"({"permissions":[{"id":"p1","type":7}]})", "invalid type"},
      {R"({"kind":"drive#permissionList"})", "missing field `permissions`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ShareBench bench;
    bench.fake().put_item(shared_item("a", {anyone("p1")}));
    bench.fake().push_fault("GET /drive/v3/files/a/permissions", {.status = 200, .body = c.body});
    const std::string error = bench.error("revoke_drive_share_links", {{"fileIds", {"a"}}});
    // The error starts with the network-error prefix and names the decode problem; no permission
    // is deleted.
    EXPECT_EQ(error.rfind("Lỗi mạng HTTP: error decoding response body for url", 0), 0u) << error;
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
    EXPECT_EQ(permission_ids(bench, "a"), std::vector<std::string>{"p1"});
  }
}

// --- removing one's own access ----------------------------------------------------------------

TEST(RemoveShared, MatchesTheAccountsOwnPermissionsOnly) {
  struct Case {
    const char* name;
    std::string account;  // already normalized: the command lower-cases it first
    std::optional<std::string> email;
    std::optional<std::string> role;
    bool own;
  };
  // Matching trims white space (a no-break space included), folds ASCII letters only, requires an
  // e-mail and leaves out the exact role owner.
  const Case cases[] = {
      {"same e-mail", kMe, kMe, "reader", true},
      {"ASCII case differs", kMe, "Me@EXAMPLE.com", "writer", true},
      {"white space around", kMe, " \tme@example.com\u00a0", "commenter", true},
      {"no role", kMe, kMe, std::nullopt, true},
      {"owner", kMe, kMe, "owner", false},
      {"Owner is no owner", kMe, kMe, "Owner", true},
      {"no e-mail", kMe, std::nullopt, "reader", false},
      {"other e-mail", kMe, "me@example.co", "reader", false},
      {"longer e-mail", kMe, "me@example.com.", "reader", false},
      {"non-ASCII same", "élise@example.fr", "élise@example.fr", "reader", true},
      {"non-ASCII case differs", "élise@example.fr", "Élise@example.fr", "reader", false},
      {"non-ASCII ASCII part differs", "élise@example.fr", "éLISE@EXAMPLE.FR", "reader", true},
  };
  for (const auto& c : cases) {
    // The type is group on purpose: matching looks at the e-mail and role, not the type.
    const Permission permission{.id = "p", .type = "group", .email_address = c.email, .role = c.role};
    EXPECT_EQ(is_own_permission(permission, c.account), c.own) << c.name;
  }
}

TEST(RemoveShared, RemovesOwnPermissionsThumbnailAndCachedListing) {
  ShareBench bench;
  // Own are p1 (case differs) and p4 (a group with the same e-mail); the owner o, the anyone link
  // and the friend's permission must stay.
  bench.fake().put_item(
      shared_item("a", {user("o", kMe, "owner"),
                        user("p1", "ME@example.com"),
                        anyone("p2"),
                        user("p3", "friend@example.com", "writer"),
                        {.id = "p4", .type = "group", .role = "writer", .email_address = kMe}}));
  bench.fake().put_item(shared_item("b", {user("q1", kMe)}));
  write_thumbnail(bench.thumbs(), "a", "A", "image/png");
  write_thumbnail(bench.thumbs(), "b", "B", "image/png");
  // c is not among the ids, so its thumbnail must survive.
  write_thumbnail(bench.thumbs(), "c", "C", "image/png");
  bench.fill_listing_cache();

  // The page's e-mail is trimmed and lower-cased before matching.
  const Json result = bench.ok("remove_shared_drive_files", remove_args({"a", " b "}, "  Me@Example.COM "));

  std::vector<std::string> deleted = result["deletedIds"];
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(result["failed"], Json::array());
  // Only the own, non-owner permissions were deleted from a.
  EXPECT_EQ(permission_ids(bench, "a"), (std::vector<std::string>{"o", "p2", "p3"}));
  EXPECT_TRUE(permission_ids(bench, "b").empty());
  EXPECT_FALSE(testing::has_thumbnail_file(bench.thumbs(), "a"));
  EXPECT_FALSE(testing::has_thumbnail_file(bench.thumbs(), "b"));
  EXPECT_TRUE(testing::has_thumbnail_file(bench.thumbs(), "c"));
  // Removing at least one item drops the cached listing.
  EXPECT_FALSE(bench.listing_cached());
  // An e-mail was given, so the account's e-mail is not asked of Drive.
  EXPECT_TRUE(bench.sent_to("GET", "/drive/v3/about").empty());
  const auto lists = bench.sent_to("GET", bench.drive_path("a/permissions"));
  ASSERT_EQ(lists.size(), 1u);
  // Removal lists e-mail and role as well, which matching needs.
  EXPECT_EQ(lists[0].query, "supportsAllDrives=true&fields=permissions(id,type,emailAddress,role)");
  const auto deletes = bench.sent_to("DELETE", bench.drive_path("a/permissions/p1"));
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].query, "supportsAllDrives=true");
}

TEST(RemoveShared, ItemsWithoutOwnAccessFailAlone) {
  ShareBench bench;
  bench.fake().put_item(shared_item("mine", {user("p1", kMe)}));
  bench.fake().put_item(shared_item("link", {anyone("p2")}));
  bench.fake().put_item(shared_item("owned", {user("p3", kMe, "owner")}));
  bench.fake().put_item(shared_item("hidden", {user("p4", kMe)}));
  bench.fake().put_item(shared_item("gone", {user("p5", kMe)}));
  // half holds two own permissions; the fault below fails the second delete.
  bench.fake().put_item(shared_item("half", {user("p6", kMe), user("p7", kMe)}));
  bench.fake().push_fault(
      "GET /drive/v3/files/hidden/permissions",
      {.status = 403,
       .body = google_error_body(403, "The user does not have sufficient permissions", "forbidden")});
  bench.fake().push_fault(
      "GET /drive/v3/files/gone/permissions",
      {.status = 404, .body = google_error_body(404, "File not found: gone.", "notFound")});
  // p6 is deleted before p7 fails; the item fails and p6 is not restored.
  bench.fake().push_fault("DELETE /drive/v3/files/half/permissions/p7",
                          {.status = 400, .body = google_error_body(400, "Bad permission", "invalid")});
  // Failed items keep their thumbnail files.
  for (const char* id : {"link", "hidden", "half"}) write_thumbnail(bench.thumbs(), id, "X", "image/png");
  bench.fill_listing_cache();

  const Json result =
      bench.ok("remove_shared_drive_files", remove_args({"mine", "link", "owned", "hidden", "gone", "half"}));

  EXPECT_EQ(result["deletedIds"], Json::array({"mine"}));
  std::vector<std::string> failed = result["failed"];
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{
                        "gone: Lỗi Google Drive API (404): File not found: gone.",
                        "half: Lỗi Google Drive API (400): Bad permission",
                        "hidden: " + kListRefused,
                        "link: " + kNoOwnPermission,
                        "owned: " + kNoOwnPermission,
                    }));
  EXPECT_EQ(permission_ids(bench, "owned"), std::vector<std::string>{"p3"});
  EXPECT_EQ(permission_ids(bench, "half"), std::vector<std::string>{"p7"});  // p6 stays deleted
  for (const char* id : {"link", "hidden", "half"})
    EXPECT_TRUE(testing::has_thumbnail_file(bench.thumbs(), id));
  // The cache is dropped because "mine" was removed, despite the failures.
  EXPECT_FALSE(bench.listing_cached());
}

TEST(RemoveShared, ListingCacheStaysWhenNothingWasRemoved) {
  ShareBench bench;
  bench.fake().put_item(shared_item("link", {anyone("p1")}));
  bench.fill_listing_cache();
  // A link-only item fails with nothing removed, so the cached listing stays.
  const Json result = bench.ok("remove_shared_drive_files", remove_args({"link"}));
  EXPECT_EQ(result["deletedIds"], Json::array());
  EXPECT_TRUE(bench.listing_cached());
}

TEST(RemoveShared, PermissionAlreadyGoneCountsAsRemoved) {
  ShareBench bench;
  // The list names a permission the item no longer has: its delete answers 404.
  bench.fake().put_item(shared_item("a", {}));
  bench.fake().push_fault(
      "GET /drive/v3/files/a/permissions",
      {.status = 200,
       .body = R"({"permissions":[{"id":"p9","type":"user","emailAddress":")" + kMe + R"("}]})"});
  const Json result = bench.ok("remove_shared_drive_files", remove_args({"a"}));
  EXPECT_EQ(result, Json::parse(R"({"deletedIds":["a"],"failed":[]})"));
  ASSERT_EQ(bench.sent_to("DELETE", bench.drive_path("a/permissions/p9")).size(), 1u);
  // The delete really answered 404, yet the item is reported as removed.
  EXPECT_EQ(bench.sent_to("DELETE", bench.drive_path("a/permissions/p9"))[0].status, 404);
}

TEST(RemoveShared, AccountEmailComesFromDriveWhenThePageGivesNone) {
  struct Case {
    const char* name;
    Json user_email;
    Json about;  // null: the fake's default user, test.user@example.com
    std::string own_email;
    std::optional<std::string> error;
  };
  const Json blank_about = Json::parse(R"({"user":{"emailAddress":"  "}})");
  // A null, empty or blank userEmail sends the call to Drive's about answer, which is trimmed and
  // lower-cased; an about answer without an e-mail or with a blank one fails the call with an
  // authentication error.
  const Case cases[] = {
      {"no e-mail given", nullptr, nullptr, "test.user@example.com", std::nullopt},
      {"empty e-mail", "", nullptr, "test.user@example.com", std::nullopt},
      {"blank e-mail", " \t", nullptr, "test.user@example.com", std::nullopt},
      {"about names it in upper case", nullptr,
       Json::parse(R"({"user":{"emailAddress":" BOSS@example.com"}})"), "boss@example.com", std::nullopt},
      {"about names none", nullptr, Json::parse(R"({"user":{"displayName":"x"}})"), "",
       "Lỗi xác thực Google OAuth: Không xác định được email tài khoản Google hiện tại."},
      {"about names a blank one", nullptr, blank_about, "",
       "Lỗi xác thực Google OAuth: Không xác định được email tài khoản Google hiện tại."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareBench bench;
    if (!c.about.is_null()) bench.fake().set_about(c.about);
    // In the error cases the e-mail is never compared, so the item just gets kMe.
    bench.fake().put_item(shared_item("a", {user("p1", c.own_email.empty() ? kMe : c.own_email)}));
    Json args = {{"fileIds", {"a"}}};
    if (!c.user_email.is_null()) args["userEmail"] = c.user_email;
    if (c.error) {
      EXPECT_EQ(bench.error("remove_shared_drive_files", args), *c.error);
      // Without an account e-mail no permission list is requested.
      EXPECT_TRUE(bench.sent_to("GET", bench.drive_path("a/permissions")).empty());
    } else {
      EXPECT_EQ(bench.ok("remove_shared_drive_files", args)["deletedIds"], Json::array({"a"}));
    }
    // Every case asks about exactly once.
    EXPECT_EQ(bench.sent_to("GET", "/drive/v3/about").size(), 1u);
  }
}

TEST(RemoveShared, FailingAboutOrBadIdFailsTheWholeCall) {
  ShareBench bench;
  bench.fake().put_item(shared_item("a", {user("p1", "test.user@example.com")}));
  // A failing about answer fails the whole call.
  bench.fake().push_fault("GET /drive/v3/about",
                          {.status = 400, .body = google_error_body(400, "No", "bad")});
  EXPECT_EQ(bench.error("remove_shared_drive_files", {{"fileIds", {"a"}}}), "Lỗi Google Drive API (400): No");

  // The e-mail is settled before the ids are checked.
  bench.fake().clear_requests();
  // With no userEmail, about is asked first and only then is "x y" rejected, so about is the only
  // request.
  EXPECT_EQ(bench.error("remove_shared_drive_files", {{"fileIds", {"a", "x y"}}}), kBadFileId);
  EXPECT_EQ(bench.request_lines(), std::vector<std::string>{"GET /drive/v3/about"});

  bench.fake().clear_requests();
  // With the e-mail given, the bad id fails the call before anything is sent.
  EXPECT_EQ(bench.error("remove_shared_drive_files", remove_args({"a", "x/y"})), kBadFileId);
  // An empty id list answers at once, without asking about despite the missing e-mail.
  EXPECT_EQ(bench.ok("remove_shared_drive_files", {{"fileIds", Json::array()}}),
            Json::parse(R"({"deletedIds":[],"failed":[]})"));
  EXPECT_TRUE(bench.fake().requests().empty());
  // No call above deleted anything.
  EXPECT_EQ(permission_ids(bench, "a"), std::vector<std::string>{"p1"});
}

// --- both per-item commands -----------------------------------------------------------------

TEST(SharingPipelines, AtMostSixItemsInFlightAndReportsInFinishingOrder) {
  struct Case {
    const char* command;
    const char* slow_route;  // "<id>" stands for each item
    const char* report;      // the answer's list of items done
  };
  // Both commands run through the per-item runner; each case delays the request that item's work
  // starts with.
  for (const Case c :
       {Case{"create_drive_share_links", "POST /drive/v3/files/<id>/permissions", "links"},
        Case{"remove_shared_drive_files", "GET /drive/v3/files/<id>/permissions", "deletedIds"}}) {
    SCOPED_TRACE(c.command);
    ShareBench bench;
    std::vector<std::string> ids;
    // Eight items, more than the six allowed in flight.
    for (int i = 0; i < 8; ++i) {
      const std::string id = "item" + std::to_string(i);
      ids.push_back(id);
      bench.fake().put_item(shared_item(id, {user("p" + std::to_string(i), kMe)}));
      std::string route = c.slow_route;
      // Puts the item's id in place of the "<id>" placeholder.
      route.replace(route.find("<id>"), 4, id);
      // The first item is the slowest, so it finishes last.
      bench.fake().push_fault(route, {.delay = i == 0 ? 4000ms : 1500ms});
    }
    // Resets the peak after setup so only the command's own requests count.
    bench.fake().reset_peak_concurrent_requests();

    const Json result = bench.ok(c.command, remove_args(ids));

    // The peak must reach exactly six, not just stay under it.
    EXPECT_EQ(bench.fake().peak_concurrent_requests(), 6u);
    EXPECT_EQ(result["failed"], Json::array());
    ASSERT_EQ(result[c.report].size(), 8u);
    const Json& last = result[c.report].back();
    // Links are objects carrying fileId, while deletedIds are plain strings.
    EXPECT_EQ(last.is_object() ? last["fileId"] : last, "item0");
  }
}

}  // namespace
}  // namespace zephlane::drive
