// Download from pasted links, end to end against the fake Google: lookups with resource keys,
// the hand-over to the download enqueue, and the all-or-nothing failures.
#include <gtest/gtest.h>

#include "engine/enqueue_bench.h"
#include "engine/link_enqueue.h"

namespace zephlane {
namespace {

using drive::testing::file_item;
using drive::testing::folder_item;
using testing::EnqueueBench;
namespace fs = std::filesystem;

// Ids that the link parser accepts; kSheet and kPhoto also appear bare in the pasted text, where
// each is taken as a whole token.
const std::string kSheet = "1SheetAbcdefghijklmnop";
const std::string kFolder = "0FolderAbcdefghijklmno";
const std::string kPhoto = "1PhotoAbcdefghijklmnop";

// The target folder is passed through unchanged; std::nullopt makes the engine fall back to
// settings.downloadDir, as NoTargetFolderMeansTheDownloadFolder checks.
std::vector<TransferTask> from_links(EnqueueBench& bench, const std::string& text,
                                     std::optional<std::string> target) {
  return enqueue_download_from_links(bench.engine(), bench.drive(), text, target);
}

// The lookups of single items (GET /drive/v3/files/<id>), as "<id> <resource-keys header>".
std::vector<std::string> lookups(EnqueueBench& bench) {
  std::vector<std::string> out;
  for (const auto& r : bench.drive_requests()) {
    if (r.method == "GET" && r.path.starts_with("/drive/v3/files/")) {
      // substr(16) drops the 16 characters of "/drive/v3/files/", leaving the id. A lookup sent
      // without the header gives "<id> " with a trailing blank. Folder listings go to the path
      // without the trailing slash, so they are not counted.
      out.push_back(r.path.substr(16) + " " + r.header("x-goog-drive-resource-keys"));
    }
  }
  return out;
}

TEST(LinkEnqueue, PastedLinksAreLookedUpOnceEachAndDownloaded) {
  EnqueueBench bench;
  auto& fake = bench.fake();
  fake.put_item({.id = kSheet,
                 .name = "Budget",
                 .mime_type = "application/vnd.google-apps.spreadsheet",
                 .resource_key = "0-rk1"});
  fake.put_item(folder_item(kFolder, "Shared"));
  fake.put_item(file_item("inside", "inside.txt", {kFolder}));
  fake.put_item(
      {.id = kPhoto, .name = "photo.jpg", .mime_type = "image/jpeg", .size = 42, .md5_checksum = "m5"});
  const fs::path target = bench.dir() / "links";

  const auto created = from_links(bench,
                                  "Hi! Sheet: https://docs.google.com/spreadsheets/d/" + kSheet +
                                      "/edit?resourcekey=0-rk1,\n(https://drive.google.com/drive/folders/" +
                                      kFolder + "?usp=sharing) and " + kPhoto + ". Again: " + kSheet,
                                  target.native());

  // Lookups follow the order of first appearance. Only the sheet's link carried a resourcekey, so
  // only its lookup sends the header, in the form "<id>/<key>".
  EXPECT_EQ(lookups(bench),
            (std::vector<std::string>{kSheet + " " + kSheet + "/0-rk1", kFolder + " ", kPhoto + " "}));
  // One row per created task, in the same order. The spreadsheet gets the .xlsx export name and a
  // size of 0. The folder's file keeps its subfolder under the target and has the type and size
  // that file_item gives it.
  const struct {
    std::string local;
    std::string id;
    std::string mime;
    std::uint64_t size;
  } expected[] = {
      {target / "Budget.xlsx", kSheet, "application/vnd.google-apps.spreadsheet", 0},
      {target / "Shared" / "inside.txt", "inside", "application/octet-stream", 10},
      {target / "photo.jpg", kPhoto, "image/jpeg", 42},
  };
  ASSERT_EQ(created.size(), std::size(expected));
  for (std::size_t i = 0; i < created.size(); ++i) {
    SCOPED_TRACE(expected[i].local);
    EXPECT_EQ(created[i].local_path, expected[i].local);
    EXPECT_EQ(created[i].drive_file_id, expected[i].id);
    EXPECT_EQ(created[i].mime_type, expected[i].mime);
    EXPECT_EQ(created[i].total_bytes, expected[i].size);
  }
  // The checksum from the lookup reaches the task of the plain file.
  EXPECT_EQ(created[2].md5_checksum, "m5");
  bench.expect_registered(created);
  // Enqueueing leaves the engine's wake signal pending.
  EXPECT_TRUE(bench.engine().wake.pending());
}

// The percent-encoded resourcekey decodes to text with a line break and a header-like tail. The id
// is still used, but the lookup goes out without the resource-key header. No request carries an
// "x-evil" header either.
TEST(LinkEnqueue, AResourceKeyThatIsNoPlainTokenIsNotSent) {
  EnqueueBench bench;
  bench.fake().put_item(file_item(kPhoto, "photo.jpg"));
  const auto created = from_links(
      bench, "https://drive.google.com/file/d/" + kPhoto + "/view?resourcekey=abc%0D%0AX-Evil:%201",
      bench.dir().native());
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(lookups(bench), (std::vector<std::string>{kPhoto + " "}));
  EXPECT_EQ(bench.drive_requests().at(0).header("x-evil"), "");
}

// With no target the file lands directly in settings.downloadDir, here a folder under the bench
// directory.
TEST(LinkEnqueue, NoTargetFolderMeansTheDownloadFolder) {
  EnqueueBench bench;
  const fs::path downloads = bench.dir() / "Downloads";
  bench.set_settings([&](AppSettings& s) { s.downloadDir = downloads.native(); });
  bench.fake().put_item(file_item(kPhoto, "photo.jpg"));
  const auto created = from_links(bench, kPhoto, std::nullopt);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].local_path, downloads / "photo.jpg");
}

// Each case runs on a fresh bench and must throw AppError with the exact display text. Nothing may
// be enqueued or stored, even when an earlier id in the text was found.
TEST(LinkEnqueue, FailuresEnqueueNothing) {
  const std::string no_links =
      "Dữ liệu đầu vào không hợp lệ: Không nhận diện được link hoặc ID Google Drive hợp lệ.";
  auto no_access = [](const std::string& id) {
    return "Dữ liệu đầu vào không hợp lệ: Không truy cập được link Google Drive (ID: " + id +
           "). Hãy kiểm tra quyền chia sẻ 'Bất kỳ ai có đường liên kết' hoặc quyền tài khoản của bạn.";
  };
  const std::string missing = "1MissingAbcdefghijklmn";
  const std::string both = kPhoto + "\n" + kSheet;
  const struct {
    const char* what;
    std::string text;
    int fault_status;  // on the lookup of kSheet; 0: none
    std::string error;
    std::size_t lookups;
  } cases[] = {
      {"empty", "", 0, no_links, 0},
      {"blank", " \n\t\u3000 ", 0, no_links, 0},
      {"only words", "please fetch drive.google.com/file/d/" + kPhoto + " https://example.com/d/" + kPhoto, 0,
       no_links, 0},
      {"unknown id", kPhoto + " " + missing + " " + kSheet, 0, no_access(missing), 2},
      {"refused", both, 403, no_access(kSheet), 2},
      {"not found", both, 404, no_access(kSheet), 2},
      {"other Drive error", both, 400, "Lỗi Google Drive API (400): Bad request", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnqueueBench bench;
    bench.fake().put_item(file_item(kPhoto, "photo.jpg"));
    bench.fake().put_item(file_item(kSheet, "sheet.bin"));
    // The fault answers only the lookup of kSheet, so kPhoto, which comes first in `both`, is
    // found before the failure. Statuses 403 and 404 both give the access message; 400 gives the
    // API error carrying the body's message.
    if (c.fault_status) {
      bench.fake().push_fault("GET /drive/v3/files/" + kSheet,
                              {.status = c.fault_status, .body = R"({"error":{"message":"Bad request"}})"});
    }
    try {
      from_links(bench, c.text, bench.dir().native());
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), c.error);
    }
    // Lookups stop at the first failure. In "unknown id", kPhoto and the missing id are looked up
    // but kSheet never is, hence 2. Text with no recognised link sends no request at all.
    EXPECT_EQ(lookups(bench).size(), c.lookups);
    EXPECT_TRUE(bench.engine().snapshot().empty());
    EXPECT_TRUE(testing::stored_tasks(*bench.core.db).empty());
  }
}

}  // namespace
}  // namespace zephlane
