// The archive writer and its output buffer below the builder: the refusals it owes the builder
// (an entry growing too big without the large-file option, an over-long name, a failing disk),
// ZIP64 records, and patches that land partly on disk and partly in the buffer.
#include "local/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "local/zip_entry_names.h"
#include "local/zip_readers.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedEntry;

// Each test writes to the one archive path "w.zip" in a fresh temporary folder.
class ZipWriterTest : public ::testing::Test {
 protected:
  // Every call truncates the archive, so tests that loop over methods start each pass from an
  // empty file.
  int open_archive() {
    fd_ = ::open(archive_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0);
    return fd_;
  }
  void TearDown() override {
    // Closes only a descriptor still open, so a test that closed its own sets `fd_` to -1 first.
    if (fd_ >= 0) ::close(fd_);
  }
  void write_source(const std::string& name, const std::string& content) {
    std::ofstream(tmp_.path() / name, std::ios::binary) << content;
  }

  testing::TempDir tmp_;
  fs::path archive_ = tmp_.path() / "w.zip";
  int fd_ = -1;
};

TEST_F(ZipWriterTest, EntryWithoutLargeFileOptionIsRefusedAtTheLimit) {
  for (const ZipMethod method : {ZipMethod::Stored, ZipMethod::Deflated}) {
    SCOPED_TRACE(static_cast<int>(method));
    ZipOutput out(open_archive());
    // The second argument is taken here as the size an entry may not reach without the large-file
    // option. 999 bytes pass and the 1000th byte is refused.
    ZipWriter zip(out, 1000);
    zip.start_file("grows", {.method = method});
    const std::string bytes(999, 'x');
    zip.write(bytes);  // 999: still below
    try {
      zip.write(std::string(1, 'y'));
      FAIL() << "the write reaching the limit was accepted";
    } catch (const ZipWriterError& e) {
      EXPECT_EQ(e.kind(), ZipWriterError::Kind::LargeFile);
      EXPECT_EQ(e.text(), "Large file option has not been set");
    }
    // After the refusal the writer is left failed for good.
    EXPECT_THROW(zip.finish(), ZipWriterError) << "a failed writer cannot be finished";
    ::close(fd_);
    // Reset so the next pass's `open_archive` and `TearDown` do not close a descriptor twice.
    fd_ = -1;
  }
}

// The 5000-byte entry is over the 1000 limit but has the large-file option, so its expected
// version is 4.5. The one-byte "small" entry is under the limit and stays at 2.0 or 1.0. The
// folder added as "dir" must appear as "dir/".
TEST_F(ZipWriterTest, LargeEntriesCarryZip64Fields) {
  const std::string big(5000, 'b');
  write_source("big", big);
  write_source("small", "s");
  for (const ZipMethod method : {ZipMethod::Stored, ZipMethod::Deflated}) {
    SCOPED_TRACE(static_cast<int>(method));
    {
      ZipOutput out(open_archive());
      ZipWriter zip(out, 1000);
      zip.add_directory("dir", {.unix_mode = 040755});
      zip.start_file("big", {.method = method, .large_file = true});
      zip.write(big);
      zip.start_file("small", {.method = method});
      zip.write(std::string("s"));
      zip.finish();
      // Flushed before the descriptor closes, or bytes still held in the buffer would be missing
      // from the file the readers open.
      out.flush();
      ::close(fd_);
      fd_ = -1;
    }
    const auto report = testing::read_archive(
        archive_,
        {{"dir/", std::nullopt}, {"big", tmp_.path() / "big", true}, {"small", tmp_.path() / "small"}},
        method == ZipMethod::Deflated);
    EXPECT_EQ(report.problems, "");
  }
}

TEST_F(ZipWriterTest, NameLengthLimit) {
  ZipOutput out(open_archive());
  ZipWriter zip(out);
  // Exactly `kMaxZipNameLength` bytes is accepted, and one byte more is refused.
  zip.start_file(std::string(kMaxZipNameLength, 'n'), {});
  try {
    zip.start_file(std::string(kMaxZipNameLength + 1, 'n'), {});
    FAIL() << "an over-long name was accepted";
  } catch (const ZipWriterError& e) {
    EXPECT_EQ(e.kind(), ZipWriterError::Kind::InvalidArchive);
    EXPECT_TRUE(e.text().starts_with("invalid Zip archive: ")) << e.text();
  }
}

TEST_F(ZipWriterTest, FailingDiskIsAnIoError) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // The 16-byte buffer is smaller than a header holding this 29-character name. `start_file` must
  // therefore write to /dev/full itself, where every write fails.
  ZipOutput out(full, 16);
  ZipWriter zip(out);
  try {
    zip.start_file("a-name-longer-than-the-buffer", {});
    FAIL() << "the header went nowhere without an error";
  } catch (const ZipWriterError& e) {
    EXPECT_EQ(e.kind(), ZipWriterError::Kind::Io);
    EXPECT_EQ(e.text(), "i/o error: No space left on device (os error 28)");
  }
  ::close(full);
}

TEST_F(ZipWriterTest, PatchesLandOnDiskAndInTheBuffer) {
  std::string expected(100, '.');
  {
    // With a 64-byte buffer, bytes 0 to 63 are sent to disk when the buffer fills, and 64 to 99
    // stay in the buffer.
    ZipOutput out(open_archive(), 64);
    out.write(expected.data(), 40);
    out.write(expected.data(), 60);  // fills the buffer, sends it, keeps 36 bytes
    ASSERT_EQ(out.position(), 100u);
    // Covers bytes 60 to 67: 60 to 63 are rewritten on disk and 64 to 67 in the buffer.
    out.patch(60, "ABCDEFGH", 8);  // straddles the boundary at 64
    out.patch(2, "xy", 2);         // on disk only
    out.patch(98, "zz", 2);        // in the buffer only
    out.flush();
  }
  // The same three replacements on the plain string give the bytes the file must hold.
  expected.replace(60, 8, "ABCDEFGH");
  expected.replace(2, 2, "xy");
  expected.replace(98, 2, "zz");
  std::ifstream in(archive_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

// The entry name starts at the walked folder's last part, so "/a/Docs" and "/a/Docs/x/y.txt" give
// "Docs/x/y.txt". Walking "/" itself gives no name.
TEST(ZipEntryNames, WalkedEntries) {
  const struct {
    const char* folder;
    const char* entry;
    std::optional<std::string> name;
  } cases[] = {
      {"/a/Docs", "/a/Docs", "Docs"},
      {"/a/Docs", "/a/Docs/x/y.txt", "Docs/x/y.txt"},
      {"/a/Docs/", "/a/Docs/y.txt", "Docs/y.txt"},
      {"/a//Docs/.", "/a//Docs/./y", "Docs/y"},
      {"Docs", "Docs/y", "Docs/y"},
      {"./Docs", "./Docs/y", "Docs/y"},
      {"/", "/", std::nullopt},
      {"/", "/Applications", "Applications"},
      {"/a/Docs", "/b/other", "b/other"},  // not under the base: the whole path
      {"../Docs", "../Docs/y", "Docs/y"},
      {"/a/D", "/a/D/bad\xff", "D/bad\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walked_entry_name(walk_base(c.folder), c.entry), c.name) << c.folder << " " << c.entry;
  }
}

// When the path has no usable last part, as with "/", "" or "/a/..", the name falls back to
// "file".
TEST(ZipEntryNames, FilesChosenDirectly) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/a/cv.pdf", "cv.pdf"},
      {"cv.pdf", "cv.pdf"},
      {"/a/ảnh.jpg", "ảnh.jpg"},
      {"/a/bad\xff.txt", "file"},
      {"/a/..", "file"},
      {"/", "file"},
      {"", "file"},
      {"/a/b/.", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(direct_file_entry_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace zephlane
