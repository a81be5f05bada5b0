// Folder creation, metadata lookup, move and rename against the fake's Drive: what is sent,
// what changes in the fake's model, the error texts and when the listing cache is dropped.
#include <gtest/gtest.h>

#include "drive/drive_commands_support.h"
#include "drive/file_lookup.h"

namespace zephlane::drive {
namespace {

using testing::DriveBench;
using testing::file_item;
using testing::folder_item;
using testing::query_params;

using testing::kBadFileId;
std::string bad_drive_id(const std::string& id) {
  return "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + id;
}

// The fake starts with a filled listing cache so the end of the test can show that creating a
// folder keeps it, while move and rename below drop it.
TEST(Folders, CreatesOnceThenFindsTheSameItem) {
  DriveBench bench;
  bench.fill_listing_cache();
  // The padded name is trimmed before use, and its quote and backslash must come through the
  // lookup query's escaping intact.
  const Json created =
      bench.ok("create_drive_folder", {{"name", "  It's a \\ test  "}, {"parentId", "root"}});
  EXPECT_EQ(created["name"], "It's a \\ test");
  EXPECT_EQ(created["isFolder"], true);
  EXPECT_EQ(created["parents"], Json::array({"root"}));
  // The POST is sent only because the single GET lookup matched nothing; a match would end the
  // call there.
  EXPECT_EQ(bench.request_lines(), (std::vector<std::string>{"GET /drive/v3/files", "POST /drive/v3/files"}));
  const auto sent = bench.drive_requests();
  EXPECT_EQ(query_params(sent[0].query),
            (std::vector<std::pair<std::string, std::string>>{
                {"q", "name = 'It\\'s a \\\\ test' and 'root' in parents and trashed = false"},
                {"fields", "files(id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents)"},
                {"pageSize", "1"},
                {"supportsAllDrives", "true"},
                {"includeItemsFromAllDrives", "true"}}));
  // The create request asks for the same field list as the lookup so both answers describe the
  // item alike.
  EXPECT_EQ(sent[1].query,
            "fields=id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents&"
            "supportsAllDrives=true");
  // The body carries the trimmed name, the folder MIME type and the parent, in the order mimeType,
  // name, parents.
  EXPECT_EQ(
      sent[1].body,
      R"({"mimeType":"application/vnd.google-apps.folder","name":"It's a \\ test","parents":["root"]})");
  EXPECT_EQ(sent[1].header("content-type"), "application/json");
  EXPECT_TRUE(bench.listing_cached());

  // The escaped query parses back to the exact name: the second call finds the folder.
  bench.fake().clear_requests();
  // Called again with the unpadded name, the lookup finds the folder: no POST is sent and the fake
  // still holds one item.
  EXPECT_EQ(bench.ok("create_drive_folder", {{"name", "It's a \\ test"}, {"parentId", "root"}}), created);
  EXPECT_EQ(bench.request_lines(), (std::vector<std::string>{"GET /drive/v3/files"}));
  EXPECT_EQ(bench.fake().items().size(), 1u);
}

// The lookup filter has no mimeType clause, so a plain file with the name under the same parent is
// returned as found, with isFolder false and no POST sent.
TEST(Folders, AnItemOfAnyTypeWithTheNameIsReturnedAsFound) {
  DriveBench bench;
  bench.fake().put_item(file_item("f1", "Reports", {"p1"}));
  const Json found = bench.ok("create_drive_folder", {{"name", "Reports"}, {"parentId", "p1"}});
  EXPECT_EQ(found["id"], "f1");
  EXPECT_EQ(found["isFolder"], false);
  EXPECT_EQ(bench.request_lines().size(), 1u);
}

TEST(Folders, RefusalsAndFailedLookups) {
  DriveBench bench;
  // Both arguments are bad here and the empty-name text wins, so the name is checked before the
  // parent id.
  EXPECT_EQ(bench.error("create_drive_folder", {{"name", "  "}, {"parentId", "bad/id"}}),
            "Dữ liệu đầu vào không hợp lệ: Tên thư mục không được để trống.");
  // Unlike the name, the parent id is not trimmed: " root" is refused with its space shown in the
  // text.
  EXPECT_EQ(bench.error("create_drive_folder", {{"name", "x"}, {"parentId", " root"}}),
            bad_drive_id(" root"));
  EXPECT_EQ(bench.error("create_drive_folder", {{"name", "x"}, {"parentId", std::string(129, 'p')}}),
            bad_drive_id(std::string(129, 'p')));
  // None of the three refusals above reached the fake.
  EXPECT_TRUE(bench.drive_requests().empty());

  // The next GET on the listing route fails with 403; the error text is built from the status and
  // Google's error message, and no POST follows.
  bench.fake().push_fault("GET /drive/v3/files",
                          {.status = 403, .body = R"({"error":{"message":"Denied"}})"});
  EXPECT_EQ(bench.error("create_drive_folder", {{"name", "x"}, {"parentId", "root"}}),
            "Lỗi Google Drive API (403): Denied");
  EXPECT_EQ(bench.request_lines(), (std::vector<std::string>{"GET /drive/v3/files"}));
}

TEST(FileLookup, ReadsTheItemWithItsResourceKey) {
  DriveBench bench;
  auto shared = file_item("k1", "linked.bin", {});
  shared.resource_key = "0-abc_DEF";
  bench.fake().put_item(shared);

  // Without the key the item is hidden; a blank key sends no header; a padded key is trimmed.
  EXPECT_THROW(get_file(bench.drive(), "k1", std::nullopt), AppError);
  // A blank key is trimmed to nothing and sent as no header, so the item stays hidden.
  EXPECT_THROW(get_file(bench.drive(), "k1", std::string("   ")), AppError);
  EXPECT_EQ(get_file(bench.drive(), "k1", std::string(" 0-abc_DEF ")).name, "linked.bin");
  const auto sent = bench.drive_requests();
  ASSERT_EQ(sent.size(), 3u);
  // sent[0] is the call with no key; sent[1] is the blank-key call, which carried no resource-key
  // header.
  EXPECT_EQ(sent[1].header("x-goog-drive-resource-keys"), "");
  // The header value is "<id>/<key>" built from the trimmed key.
  EXPECT_EQ(sent[2].header("x-goog-drive-resource-keys"), "k1/0-abc_DEF");
  EXPECT_EQ(sent[2].query,
            "fields=id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents&"
            "supportsAllDrives=true");

  // A key with a line break never reaches a header, so it cannot add one.
  bench.fake().clear_requests();
  // The key holding CR LF is dropped rather than sent: one request still goes out, without the
  // key, so the hidden item makes the read fail.
  EXPECT_THROW(get_file(bench.drive(), "k1", std::string("0-abc_DEF\r\nX-Evil: 1")), AppError);
  ASSERT_EQ(bench.drive_requests().size(), 1u);
  EXPECT_EQ(bench.drive_requests()[0].header("x-goog-drive-resource-keys"), "");
  EXPECT_EQ(bench.drive_requests()[0].header("x-evil"), "");

  // get_file accepts the "root" alias and reports it as a folder.
  EXPECT_TRUE(get_file(bench.drive(), "root").is_folder);
  // get_file does not trim ids, unlike the commands, which accept " two " and " r1 ".
  EXPECT_THROW(get_file(bench.drive(), " k1"), AppError);
}

TEST(MoveAndRename, MoveTakesTheItemOutOfEveryParent) {
  DriveBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  bench.fake().put_item(file_item("two", "two parents", {"p1", "p2"}));
  bench.fake().put_item(file_item("orphan", "no parents", {}));
  bench.fake().put_item(file_item("there", "already there", {"target"}));
  bench.fill_listing_cache();

  // " two " is trimmed; "orphan" has no parent and "there" is already under the target.
  const Json moved =
      bench.ok("move_drive_files", {{"fileIds", {" two ", "orphan", "there"}}, {"targetParentId", "target"}});
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0]["parents"], Json::array({"target"}));
  EXPECT_EQ(moved[1]["parents"], Json::array({"target"}));
  EXPECT_EQ(bench.fake().item("two")->parents, std::vector<std::string>{"target"});
  // A successful move drops the listing cache.
  EXPECT_FALSE(bench.listing_cached());

  std::vector<std::vector<std::pair<std::string, std::string>>> patches;
  // Only the PATCH requests are kept, each as its ordered query pairs.
  for (const auto& r : bench.drive_requests()) {
    if (r.method == "PATCH") patches.push_back(query_params(r.query));
  }
  const std::string fields = "id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents";
  using P = std::vector<std::pair<std::string, std::string>>;
  // removeParents lists every current parent joined by commas and is left out when the item has
  // none; for "there" it names the target itself while addParents also names it.
  EXPECT_EQ(patches, (std::vector<P>{
                         {{"addParents", "target"},
                          {"supportsAllDrives", "true"},
                          {"fields", fields},
                          {"removeParents", "p1,p2"}},
                         {{"addParents", "target"}, {"supportsAllDrives", "true"}, {"fields", fields}},
                         {{"addParents", "target"},
                          {"supportsAllDrives", "true"},
                          {"fields", fields},
                          {"removeParents", "target"}},
                     }));
}

TEST(MoveAndRename, MoveStopsAtTheFirstFailure) {
  DriveBench bench;
  bench.fake().put_item(file_item("a", "a", {"p"}));
  bench.fake().put_item(file_item("c", "c", {"p"}));
  bench.fill_listing_cache();
  // The ids are moved one by one: "a" is moved before "missing" fails, and "c" is never tried.
  EXPECT_EQ(bench.error("move_drive_files", {{"fileIds", {"a", "missing", "c"}}, {"targetParentId", "root"}}),
            "Lỗi Google Drive API (404): File not found: missing.");
  EXPECT_EQ(bench.fake().item("a")->parents, std::vector<std::string>{"root"});
  EXPECT_EQ(bench.fake().item("c")->parents, std::vector<std::string>{"p"});
  // The failed call keeps the listing cache even though "a" has already been moved.
  EXPECT_TRUE(bench.listing_cached());

  struct Case {
    Json ids;
    std::string target;
    std::string error;
  };
  // A slash in an id, a 129-character id and a padded target are each refused before any PATCH, so
  // every id and the target are checked before the first move.
  for (const auto& c : {Case{{"a/b"}, "root", kBadFileId},
                        Case{{std::string(129, 'x')}, "root", bad_drive_id(std::string(129, 'x'))},
                        Case{{"a"}, " root", bad_drive_id(" root")}}) {
    SCOPED_TRACE(c.error);
    bench.fake().clear_requests();
    EXPECT_EQ(bench.error("move_drive_files", {{"fileIds", c.ids}, {"targetParentId", c.target}}), c.error);
    EXPECT_TRUE(bench.drive_requests().empty());
  }
  // Nothing to move: nothing is checked or sent, and the cache stays.
  EXPECT_EQ(bench.ok("move_drive_files", {{"fileIds", Json::array()}, {"targetParentId", "bad target"}}),
            Json::array());
  EXPECT_TRUE(bench.listing_cached());
}

TEST(MoveAndRename, RenameSendsTheTrimmedName) {
  DriveBench bench;
  bench.fake().put_item(file_item("r1", "old.txt"));
  bench.fill_listing_cache();
  // Both the id and the new name are trimmed; the quotes in the name are escaped in the JSON body.
  EXPECT_EQ(bench.ok("rename_drive_file", {{"fileId", " r1 "}, {"newName", "  new \"name\".txt "}})["name"],
            "new \"name\".txt");
  EXPECT_EQ(bench.fake().item("r1")->name, "new \"name\".txt");
  // A successful rename drops the listing cache.
  EXPECT_FALSE(bench.listing_cached());
  const auto sent = bench.drive_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/drive/v3/files/r1");
  // This query lists supportsAllDrives before fields, the reverse of the folder-creation POST.
  EXPECT_EQ(
      sent[0].query,
      "supportsAllDrives=true&fields=id,name,mimeType,size,modifiedTime,md5Checksum,thumbnailLink,parents");
  EXPECT_EQ(sent[0].body, R"({"name":"new \"name\".txt"})");

  bench.fill_listing_cache();
  bench.fake().clear_requests();
  EXPECT_EQ(bench.error("rename_drive_file", {{"fileId", "r1"}, {"newName", " "}}),
            "Dữ liệu đầu vào không hợp lệ: Tên mới không được để trống.");
  // A bad id and a blank name together give the bad-id text, so rename checks the id before the
  // name.
  EXPECT_EQ(bench.error("rename_drive_file", {{"fileId", "r/1"}, {"newName", " "}}), kBadFileId);
  EXPECT_EQ(bench.error("rename_drive_file", {{"fileId", "gone"}, {"newName", "x"}}),
            "Lỗi Google Drive API (404): File not found: gone.");
  // None of the three failed renames dropped the cache filled at the start of this block.
  EXPECT_TRUE(bench.listing_cached());
}

}  // namespace
}  // namespace zephlane::drive
