// Listing and search through list_drive_files against the fake's Drive: which view each folder
// id and search text picks and exactly what it asks Google, paging to the caps, and failures.
#include <gtest/gtest.h>

#include "drive/drive_commands_support.h"
#include "drive/listing.h"

namespace zephlane::drive {
namespace {

using testing::DriveBench;
using testing::file_item;
using testing::folder_item;
using testing::query_params;
using Params = std::vector<std::pair<std::string, std::string>>;

const std::string kFileFields =
    "nextPageToken,files(id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents)";

// Keeps the ids in the order of the answer, so tests can compare order as well as content.
std::vector<std::string> ids_of(const Json& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f["id"].get<std::string>());
  return out;
}

// Builds the exact ordered query that every /files view sends. Only q and pageSize vary between
// views.
Params files_params(const std::string& q, const std::string& page_size) {
  return {{"q", q},
          {"fields", kFileFields},
          {"pageSize", page_size},
          {"supportsAllDrives", "true"},
          {"includeItemsFromAllDrives", "true"}};
}

TEST(Listing, EachViewAsksGoogleForItsQuery) {
  struct Case {
    const char* name;
    Json args;
    std::string path;
    Params params;
  };
  // Folder views and root ask for 500 per page, while trash, shared-with-me and search ask for
  // 200. Shared drives go to /drives with 100 per page, without a q and without the all-drives
  // flags.
  const std::vector<Case> cases = {
      {"folder",
       {{"folderId", "abc_D-9"}},
       "/drive/v3/files",
       files_params("'abc_D-9' in parents and trashed = false", "500")},
      {"root",
       {{"folderId", "root"}},
       "/drive/v3/files",
       files_params("'root' in parents and trashed = false", "500")},
      {"trash", {{"folderId", "trash"}}, "/drive/v3/files", files_params("trashed = true", "200")},
      {"shared with me",
       {{"folderId", "shared-with-me"}},
       "/drive/v3/files",
       files_params("sharedWithMe = true and trashed = false", "200")},
      {"shared drives",
       {{"folderId", "shared-drives"}},
       "/drive/v3/drives",
       {{"fields", "nextPageToken,drives(id,name,createdTime)"}, {"pageSize", "100"}}},
      {"search trims and ignores the folder",
       {{"folderId", "bad id/"}, {"searchQuery", "  it's a \\ path "}},
       "/drive/v3/files",
       files_params("trashed = false and name contains 'it\\'s a \\\\ path'", "200")},
      {"blank search is no search",
       {{"folderId", "trash"}, {"searchQuery", " \t "}},
       "/drive/v3/files",
       files_params("trashed = true", "200")},
      {"null search is no search",
       {{"folderId", "trash"}, {"searchQuery", nullptr}},
       "/drive/v3/files",
       files_params("trashed = true", "200")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriveBench bench;
    bench.ok("list_drive_files", c.args);
    const auto sent = bench.drive_requests();
    // The fake holds no items, so one page ends the listing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].path, c.path);
    // Params is a vector, so the order of the query parameters is checked too, not just their
    // values.
    EXPECT_EQ(query_params(sent[0].query), c.params);
  }
}

TEST(Listing, ViewsAnswerTheirItemsInGooglesOrder) {
  DriveBench bench;
  bench.fake().put_item(folder_item("f1", "Ảnh"));
  bench.fake().put_item(file_item("a1", "b.txt", {"f1"}));
  bench.fake().put_item(file_item("a2", "a.txt", {"f1"}));
  auto trashed = file_item("t1", "old.txt", {"f1"});
  trashed.trashed = true;
  bench.fake().put_item(trashed);
  auto shared = file_item("s1", "from a friend", {});
  shared.shared_with_me = true;
  bench.fake().put_item(shared);
  bench.fake().put_item(file_item("q1", "It's \\ odd"));
  bench.fake().put_shared_drive({"d1", "Team", "2024-01-02T03:04:05.000Z"});

  // a1 comes before a2 although its name sorts later, so answers keep Google's order and are not
  // sorted by name. The trashed t1 in the same parent is left out.
  EXPECT_EQ(ids_of(bench.ok("list_drive_files", {{"folderId", "f1"}})),
            (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(ids_of(bench.ok("list_drive_files", {{"folderId", "trash"}})), (std::vector<std::string>{"t1"}));
  EXPECT_EQ(ids_of(bench.ok("list_drive_files", {{"folderId", "shared-with-me"}})),
            (std::vector<std::string>{"s1"}));
  // The quote and the backslash survive the escaping and still find q1 in the fake.
  EXPECT_EQ(ids_of(bench.ok("list_drive_files", {{"folderId", "root"}, {"searchQuery", "it's \\"}})),
            (std::vector<std::string>{"q1"}));

  const Json drives = bench.ok("list_drive_files", {{"folderId", "shared-drives"}});
  // A shared drive is returned as a folder entry: size 0, its createdTime as modifiedTime, null
  // checksum and thumbnail, and no parents.
  EXPECT_EQ(drives, Json::parse(R"([{"id":"d1","name":"Team","mimeType":"application/vnd.google-apps.folder",
      "size":0,"modifiedTime":"2024-01-02T03:04:05.000Z","md5Checksum":null,"thumbnailLink":null,
      "isFolder":true,"parents":[]}])"));
  const Json folder = bench.ok("list_drive_files", {{"folderId", "root"}})[0];
  EXPECT_EQ(folder["isFolder"], true);
  EXPECT_EQ(folder["name"], "Ảnh");
}

TEST(Listing, PagesStopAtTheViewsCap) {
  DriveBench bench;
  bench.fake().set_max_page_size(2);
  for (int i = 0; i < 50; ++i)
    bench.fake().put_item(file_item("f" + std::to_string(i), "x" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) {
    auto t = file_item("t" + std::to_string(i), "old");
    t.trashed = true;
    bench.fake().put_item(t);
  }
  bench.fake().put_shared_drive({"d1", "One"});
  bench.fake().put_shared_drive({"d2", "Two"});
  bench.fake().put_shared_drive({"d3", "Three"});

  // 25 pages of the folder: the first 20 only.
  const Json folder = bench.ok("list_drive_files", {{"folderId", "root"}});
  // 20 pages of 2 give 40 items, and the fake's order is kept, so index 39 is f39.
  ASSERT_EQ(folder.size(), 40u);
  EXPECT_EQ(folder[39]["id"], "f39");
  // 5 pages of trash and 6 of a search (x1, x10..x19): the first 3.
  EXPECT_EQ(bench.ok("list_drive_files", {{"folderId", "trash"}}).size(), 6u);
  // The search x1 matches x1 and x10 to x19, 11 files in all. At 2 per page that is 6 pages,
  // capped at 3 pages, so 6 items.
  EXPECT_EQ(bench.ok("list_drive_files", {{"folderId", "root"}, {"searchQuery", "x1"}}).size(), 6u);
  // Shared drives have no cap.
  bench.fake().clear_requests();
  EXPECT_EQ(bench.ok("list_drive_files", {{"folderId", "shared-drives"}}).size(), 3u);
  const auto pages = bench.drive_requests();
  // Three drives at 2 per page need exactly 2 requests. The second request carries the token
  // appended after the other parameters.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(query_params(pages[1].query).back().first, "pageToken");
}

TEST(Listing, AnEmptyNextPageTokenEndsTheListing) {
  DriveBench bench;
  bench.fake().push_fault("GET /drive/v3/files",
                          {.status = 200, .body = R"({"files":[{"id":"a","name":"a"}],"nextPageToken":""})"});
  // An empty token string is treated as the end of the listing, not as a token for another page.
  EXPECT_EQ(bench.ok("list_drive_files", {{"folderId", "root"}}).size(), 1u);
  EXPECT_EQ(bench.drive_requests().size(), 1u);
}

TEST(Listing, AFailedPageFailsTheWholeListing) {
  DriveBench bench;
  bench.fake().set_max_page_size(1);
  for (const char* id : {"a", "b", "c", "d"}) bench.fake().put_item(file_item(id, id));
  // With one item per page, the two empty faults let the first two pages through. The third page
  // gets the 403 with no rate-limit reason, so it is not retried. The listing then fails, dropping
  // the pages already read.
  bench.fake().push_fault("GET /drive/v3/files", {});
  bench.fake().push_fault("GET /drive/v3/files", {});
  bench.fake().push_fault("GET /drive/v3/files",
                          {.status = 403, .body = R"({"error":{"code":403,"message":"Nope"}})"});
  EXPECT_EQ(bench.error("list_drive_files", {{"folderId", "root"}}), "Lỗi Google Drive API (403): Nope");
  EXPECT_EQ(bench.drive_requests().size(), 3u);
}

// Page two is refused with a 401, so that page is sent again after one refresh. That makes four
// sends for three items: tokens[1] is the refused send and tokens[2] its resend.
TEST(Listing, AnUnauthorizedPageRefreshesOnceForThatPageOnly) {
  DriveBench bench;
  bench.fake().set_max_page_size(1);
  for (const char* id : {"a", "b", "c"}) bench.fake().put_item(file_item(id, id));
  bench.fake().push_fault("GET /drive/v3/files", {});
  bench.fake().push_fault("GET /drive/v3/files", {.status = 401, .body = "{}"});
  EXPECT_EQ(bench.ok("list_drive_files", {{"folderId", "root"}}).size(), 3u);
  std::vector<std::string> tokens;
  std::size_t refreshes = 0;
  for (const auto& r : bench.fake().requests()) {
    if (r.path == "/token") ++refreshes;
    if (r.path == "/drive/v3/files") tokens.push_back(r.header("authorization"));
  }
  EXPECT_EQ(refreshes, 1u);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1], "Bearer good-token");
  EXPECT_NE(tokens[2], tokens[1]);
  EXPECT_EQ(tokens[3], tokens[2]);  // the next page looks the token up afresh and finds the new one
}

TEST(Listing, UndecodablePagesFailWithoutRetry) {
  DriveBench bench;
  bench.fake().push_fault("GET /drive/v3/drives", {.status = 200, .body = R"({"nextPageToken":"x"})"});
  const std::string text = bench.error("list_drive_files", {{"folderId", "shared-drives"}});
  // The body has nextPageToken but no files, so decoding fails. Only one request is made, with no
  // retry and no next page.
  EXPECT_EQ(text.rfind("Lỗi mạng HTTP: error decoding response body", 0), 0u) << text;
  EXPECT_EQ(bench.drive_requests().size(), 1u);
}

TEST(Listing, BadFolderIdsSendNothing) {
  DriveBench bench;
  for (const std::string& id :
       std::vector<std::string>{"a/b", "a.b", "a b", " root", "", std::string(129, 'a')}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(bench.error("list_drive_files", {{"folderId", id}}),
              "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + id);
  }
  EXPECT_NE(bench.error("list_drive_files", Json::object()).find("missing required key folderId"),
            std::string::npos);
  EXPECT_TRUE(bench.drive_requests().empty());
}

}  // namespace
}  // namespace zephlane::drive
