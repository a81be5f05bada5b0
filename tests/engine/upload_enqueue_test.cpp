// Upload enqueue over real local folders and the fake Google's Drive: which paths become tasks,
// how folders are mirrored into Drive folders, what each task holds, and what an error leaves.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "engine/enqueue_bench.h"
#include "engine/upload_enqueue.h"
#include "support/byte_units.h"

namespace zephlane {
namespace {

using drive::testing::folder_item;
using testing::EnqueueBench;
using testing::write_file;
namespace fs = std::filesystem;

using testing::MiB;

// Keys tasks by file name so tests can check them in any order; if two tasks share a name, emplace
// keeps the first.
std::map<std::string, TransferTask> by_name(const std::vector<TransferTask>& tasks) {
  std::map<std::string, TransferTask> out;
  for (const auto& t : tasks) out.emplace(t.file_name, t);
  return out;
}

// The fake starts with Target > Photos > 2024, so only 2025 and deep should need new Drive
// folders.
TEST(UploadEnqueue, MirrorsAFolderIntoDriveFoldersReusingExistingOnes) {
  EnqueueBench bench;
  bench.fake().put_item(folder_item("target", "Target"));
  bench.fake().put_item(folder_item("photos-old", "Photos", {"target"}));
  bench.fake().put_item(folder_item("y2024-old", "2024", {"photos-old"}));
  const fs::path photos = bench.dir() / "Photos";
  write_file(photos / "2024" / "a.jpg", "12345");
  write_file(photos / "2024" / "deep" / "notes.TXT", "x");
  write_file(photos / ".DS_Store", "ds!");
  fs::create_directories(photos / "2025");
  fs::create_symlink(photos / "2024" / "a.jpg", photos / "link.jpg");
  fs::create_directory_symlink(photos / "2024", photos / "link-dir");
  ASSERT_EQ(::mkfifo((photos / "pipe").c_str(), 0600), 0);

  const auto created = enqueue_upload_paths(bench.engine(), {photos}, "target");

  // Found where they were, created where not; an empty directory gets its folder too.
  EXPECT_EQ(bench.drive_id("Photos", "target"), "photos-old");
  EXPECT_EQ(bench.drive_id("2024", "photos-old"), "y2024-old");
  const std::string y2025 = bench.drive_id("2025", "photos-old");
  const std::string deep = bench.drive_id("deep", "y2024-old");
  EXPECT_NE(y2025, "");
  EXPECT_NE(deep, "");
  // Five items means the three seeded folders plus 2025 and deep; nothing is created for link-dir.
  EXPECT_EQ(bench.fake().items().size(), 5u) << "links inside the folder are not followed";

  const auto tasks = by_name(created);
  // Three tasks, so link.jpg and the pipe inside the folder become no task.
  ASSERT_EQ(tasks.size(), 3u);
  // The MIME type is expected to follow the extension regardless of case (notes.TXT gives
  // text/plain), and a name with no known extension gives application/octet-stream.
  const struct {
    std::string name;
    fs::path local;
    std::string parent;
    std::string mime;
    std::uint64_t size;
  } expected[] = {
      {"a.jpg", photos / "2024" / "a.jpg", "y2024-old", "image/jpeg", 5},
      {"notes.TXT", photos / "2024" / "deep" / "notes.TXT", deep, "text/plain", 1},
      {".DS_Store", photos / ".DS_Store", "photos-old", "application/octet-stream", 3},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(tasks.contains(e.name));
    const TransferTask& t = tasks.at(e.name);
    EXPECT_EQ(t.direction, TransferDirection::Upload);
    EXPECT_EQ(t.status, TransferStatus::Queued);
    EXPECT_EQ(t.local_path, e.local.native());
    EXPECT_EQ(t.drive_parent_id, e.parent);
    EXPECT_EQ(t.mime_type, e.mime);
    EXPECT_EQ(t.total_bytes, e.size);
    EXPECT_EQ(t.drive_file_id, std::nullopt);
    EXPECT_EQ(t.protocol, "H2");
    EXPECT_EQ(t.active_streams, 1);
    EXPECT_EQ(t.chunk_size_bytes, 32 * MiB);
    EXPECT_EQ(t.transferred_bytes, 0u);
    // Every task is stamped with the bench clock's current wall time.
    EXPECT_EQ(t.created_at, bench.core.clock->wall_ms());
  }
  bench.expect_registered(created);
  EXPECT_TRUE(bench.engine().wake.pending());
}

// Unlike entries found inside a folder, links given directly are followed: alias.pdf keeps its own
// name and MIME type but takes real.bin's 10 bytes, and album becomes a Drive folder holding
// x.png.
TEST(UploadEnqueue, GivenPathsAreTakenInOrderFollowingLinksAndSkippingTheRest) {
  EnqueueBench bench;
  bench.fake().put_item(folder_item("dest", "Dest"));
  const fs::path d = bench.dir();
  write_file(d / "one.txt", "1");
  write_file(d / "real.bin", "real bytes");
  fs::create_symlink(d / "real.bin", d / "alias.pdf");
  write_file(d / "pictures" / "x.png", "png");
  fs::create_directory_symlink(d / "pictures", d / "album");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  write_file(d / "two.md", "22");
  write_file(d / "bad\xff.jpg", "j");

  // missing.txt and the pipe yield no task. The name with the invalid UTF-8 byte is expected to
  // become "file", with U+FFFD in place of that byte in the local path.
  const auto created = enqueue_upload_paths(bench.engine(),
                                            {d / "missing.txt", d / "one.txt", d / "alias.pdf", d / "pipe",
                                             d / "album", d / "two.md", d / "bad\xff.jpg"},
                                            "dest");

  const std::string album = bench.drive_id("album", "dest");
  const struct {
    std::string name;
    std::string local;
    std::string parent;
    std::string mime;
    std::uint64_t size;
  } expected[] = {
      {"one.txt", d / "one.txt", "dest", "text/plain", 1},
      {"alias.pdf", d / "alias.pdf", "dest", "application/pdf", 10},
      {"x.png", d / "album" / "x.png", album, "image/png", 3},
      {"two.md", d / "two.md", "dest", "text/markdown", 2},
      {"file", d.native() + "/bad\uFFFD.jpg", "dest", "image/jpeg", 1},
  };
  // Tasks come back in the order their paths were given, which the index-by-index loop depends on.
  ASSERT_EQ(created.size(), std::size(expected));
  for (std::size_t i = 0; i < created.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(created[i].file_name, expected[i].name);
    EXPECT_EQ(created[i].local_path, expected[i].local);
    EXPECT_EQ(created[i].drive_parent_id, expected[i].parent);
    EXPECT_EQ(created[i].mime_type, expected[i].mime);
    EXPECT_EQ(created[i].total_bytes, expected[i].size);
  }
  bench.expect_registered(created);
  EXPECT_TRUE(bench.engine().wake.pending());
}

// Even a call that queues nothing leaves the scheduler woken.
TEST(UploadEnqueue, NothingToDoStillWakesTheScheduler) {
  EnqueueBench bench;
  EXPECT_TRUE(enqueue_upload_paths(bench.engine(), {}, "root").empty());
  EXPECT_TRUE(bench.engine().wake.pending());
  EXPECT_TRUE(enqueue_upload_paths(bench.engine(), {bench.dir() / "nothing-here"}, "root").empty());
  // A missing path is dropped before any Drive lookup is sent.
  EXPECT_TRUE(bench.drive_requests().empty());
}

// The chunk size is expected to stay within 4 to 256 MiB (2 becomes 4 MiB, 300 becomes 256 MiB),
// and enableHttp3 picks H3/QUIC over H2.
TEST(UploadEnqueue, SettingsAtTheMomentShapeEachTask) {
  EnqueueBench bench;
  write_file(bench.dir() / "f.bin", "f");
  const struct {
    std::uint32_t chunk_mb;
    bool http3;
    std::uint64_t chunk_bytes;
    const char* protocol;
  } cases[] = {
      {2, false, 4 * MiB, "H2"},     {4, true, 4 * MiB, "H3/QUIC"},     {32, false, 32 * MiB, "H2"},
      {256, false, 256 * MiB, "H2"}, {300, true, 256 * MiB, "H3/QUIC"},
  };
  for (const auto& c : cases) {
    bench.set_settings([&](AppSettings& s) {
      s.uploadChunkMb = c.chunk_mb;
      s.enableHttp3 = c.http3;
    });
    const TransferTask t = create_upload_task(bench.engine(), bench.dir() / "f.bin", "root");
    EXPECT_EQ(t.chunk_size_bytes, c.chunk_bytes) << c.chunk_mb;
    EXPECT_EQ(t.protocol, c.protocol) << c.chunk_mb;
    EXPECT_EQ(t.active_streams, 1);
  }
  // create_upload_task does not wake the scheduler; only enqueue_upload_paths does.
  EXPECT_FALSE(bench.engine().wake.pending()) << "a caller of create_upload_task wakes the scheduler itself";
  // Five calls on one path leave five tasks, so a path is not checked for duplicates.
  EXPECT_EQ(bench.engine().snapshot().size(), std::size(cases)) << "the same path again is a new task";
}

TEST(UploadEnqueue, AnErrorEndsTheCallAndKeepsWhatWasQueued) {
  EnqueueBench bench;
  const fs::path d = bench.dir();
  write_file(d / "first.txt", "1");
  write_file(d / "folder" / "inner.txt", "2");
  write_file(d / "last.txt", "3");
  // first.txt goes straight under root and sends no request, so this 403 lands on the lookup for
  // folder's Drive folder.
  bench.fake().push_fault("GET /drive/v3/files",
                          {.status = 403, .body = R"({"error":{"message":"Denied"}})"});

  try {
    enqueue_upload_paths(bench.engine(), {d / "first.txt", d / "folder", d / "last.txt"}, "root");
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Lỗi Google Drive API (403): Denied");
  }
  // first.txt stays stored and registered while last.txt is never reached, and a failed call
  // leaves the scheduler unwoken.
  const auto rows = testing::stored_tasks(*bench.core.db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_name, "first.txt");
  bench.expect_registered(rows);
  EXPECT_FALSE(bench.engine().wake.pending());

  // A file whose metadata cannot be read inside the task step is an I/O error.
  try {
    // A missing path passed straight to create_upload_task throws an Io error, whereas
    // enqueue_upload_paths skips such a path.
    create_upload_task(bench.engine(), d / "gone.txt", "root");
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Io);
  }
}

}  // namespace
}  // namespace zephlane
