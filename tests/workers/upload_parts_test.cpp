// The uploader's small parts: where a 308 says to go on, how chunk sizes adapt, the upload speed
// meter, the sliced request bodies, and which temporary archives are removed after an upload.
#include <gtest/gtest.h>

#include <fstream>

#include "drive/upload_requests.h"
#include "support/temp_dir.h"
#include "workers/resumable_upload.h"
#include "workers/speed_sample.h"
#include "workers/temp_archive.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case pairs a 308 Range header value with the offset to send next, the end plus one
// ("bytes=0-1048575" gives 1048576). An absent header, an empty or non-numeric end, trailing junk,
// or an end past UINT64_MAX gives 0. Surrounding spaces and a leading plus are accepted. An end of
// exactly UINT64_MAX comes back as itself, not wrapped to zero.
TEST(UploadParts, ParseRangeEnd) {
  const struct {
    std::optional<std::string> value;
    std::uint64_t next;
  } cases[] = {
      {std::nullopt, 0},
      {"bytes=0-0", 1},
      {"bytes=0-1048575", 1048576},
      {"bytes=0- 42 ", 43},
      {"bytes=0-+7", 8},
      {"bytes=0-", 0},
      {"bytes=0-abc", 0},
      {"bytes=0-12x", 0},
      {"no dash", 0},
      {"bytes=0-18446744073709551615", 18446744073709551615ull},
      {"bytes=0-18446744073709551616", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drive::parse_range_end(c.value), c.next) << c.value.value_or("(none)");
}

// From the cases: 32 MiB sent in 3.9 s doubles to 64 MiB, in 18.1 s halves to 16 MiB, and in 10 s
// stays. 256 MiB does not grow and 4 MiB does not shrink, so those are the bounds. With adaptive
// off the size is kept. 5 MiB + 1000 bytes comes back as 5 MiB, a whole number of 256 KiB units.
TEST(UploadParts, ChunkSizeAdaptsWithinItsBounds) {
  constexpr std::uint64_t MiB = 1048576;
  const struct {
    std::uint64_t size;
    double seconds;
    bool adaptive;
    std::uint64_t next;
  } cases[] = {
      {32 * MiB, 3.9, true, 64 * MiB},     {32 * MiB, 18.1, true, 16 * MiB}, {32 * MiB, 10, true, 32 * MiB},
      {256 * MiB, 1, true, 256 * MiB},     {4 * MiB, 30, true, 4 * MiB},     {32 * MiB, 1, false, 32 * MiB},
      {5 * MiB + 1000, 10, true, 5 * MiB},  // rounded down to whole 256 KiB
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_chunk_size(c.size, c.seconds, c.adaptive), c.next) << c.size << " in " << c.seconds;
  }
}

// 1,000,000 bytes are pending from t0. At 300 ms nothing is sampled yet. At 500 ms the rate is
// 1,000,000 / 0.5 s = 2,000,000. At 2600 ms, 2.1 s after that sample with no new bytes, the speed
// is halved. At 3000 ms only 0.4 s has passed since the halving, so it is unchanged.
TEST(UploadParts, UploadSpeedMeterSamplesEveryHalfSecondAndDecaysWhenIdle) {
  const Clock::Instant t0{};
  SpeedSample s{.bytes = 1'000'000, .last = t0};
  EXPECT_EQ(sample_upload_speed(s, t0 + 300ms), 0.0);
  EXPECT_DOUBLE_EQ(sample_upload_speed(s, t0 + 500ms), 2'000'000.0);
  EXPECT_DOUBLE_EQ(sample_upload_speed(s, t0 + 2600ms), 1'000'000.0);  // 2.1 s without bytes: halved
  EXPECT_DOUBLE_EQ(sample_upload_speed(s, t0 + 3000ms), 1'000'000.0);  // and the 2 s wait starts again
}

// Reads until a read returns 0 bytes, recording each read's size when `slices` is given, so tests
// can check how a body is sliced.
std::string drain(http::BodySource& body, std::vector<std::size_t>* slices = nullptr) {
  std::string out;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::size_t n = body.read(buffer);
    if (n == 0) return out;
    if (slices) slices->push_back(n);
    out.append(buffer.data(), n);
  }
}

// Sizes around 262,144 show the file part being sliced. Up to 262,144 bytes give one progress
// report and 262,145 give two. The last report equals the file size, so the multipart framing
// never counts toward progress.
TEST(UploadParts, MultipartBodyIsSlicedAndOnlyTheFileMovesProgress) {
  for (std::size_t file_size : {std::size_t{1}, std::size_t{262'144}, std::size_t{262'145}}) {
    SCOPED_TRACE(file_size);
    std::vector<std::uint64_t> reported;
    const auto pieces = drive::multipart_pieces("B", Json{{"name", "a"}, {"parents", {"root"}}}, "text/plain",
                                                std::make_shared<const std::string>(file_size, 'x'));
    auto body =
        drive::bytes_body_stream(pieces, {.progress = [&](std::uint64_t n) { reported.push_back(n); }});
    std::vector<std::size_t> slices;
    const std::string sent = drain(body, &slices);
    EXPECT_EQ(
        sent,
        "--B\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"name\":\"a\",\"parents\":[\"root\"]}"
        "\r\n--B\r\nContent-Type: text/plain\r\n\r\n" +
            std::string(file_size, 'x') + "\r\n--B--");
    EXPECT_EQ(body.size, sent.size());
    EXPECT_EQ(reported.back(), file_size);
    EXPECT_EQ(reported.size(), file_size > 262'144 ? 2u : 1u);
  }
  // A stopped task fails the body at its next slice.
  std::stop_source stop;
  // The stop is requested before the first read, so that very read is expected to throw.
  stop.request_stop();
  auto stopped = drive::bytes_body_stream(
      drive::multipart_pieces("B", Json::object(), "x", std::make_shared<const std::string>("y")),
      {.cancel = stop.get_token()});
  std::vector<char> buffer(16);
  EXPECT_THROW(stopped.read(buffer), std::exception);
}

TEST(UploadParts, FileBodyStreamsItsRegionAndEndsWhereAShrunkFileEnds) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "f.bin";
  std::string content(600'000, '\0');
  // Each byte depends on its index, so a read from a wrong offset cannot match by chance.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << content;
  std::uint64_t last = 0;
  auto body =
      drive::file_body_stream(file.string(), 100, 500'000, {.progress = [&](std::uint64_t n) { last = n; }});
  std::vector<std::size_t> slices;
  EXPECT_EQ(drain(body, &slices), content.substr(100, 500'000));
  EXPECT_EQ(last, 500'000u);
  // No read may exceed 262,144 bytes, the same slice limit as the multipart body.
  for (std::size_t s : slices) EXPECT_LE(s, 262'144u);

  // This region runs 50,000 bytes past the file's end. The stream is expected to return only the
  // 50,000 bytes that exist and then end, without throwing.
  auto beyond = drive::file_body_stream(file.string(), 550'000, 100'000, {});
  EXPECT_EQ(drain(beyond), content.substr(550'000));
  EXPECT_THROW(drive::file_body_stream((dir.path() / "missing").string(), 0, 1, {}), AppError);
}

TEST(UploadParts, OnlyArchivesInTheAppsOwnTempFolderAreRemoved) {
  testing::TempDir dir;
  const fs::path own = dir.path() / "data" / kTempArchivesDir;
  auto make = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "zip";
    return p;
  };
  // With the archive as the only file in its job folder, both the archive and the folder go.
  const fs::path archive = make(own / "job-1" / "a.zip");
  cleanup_temp_archive(own, archive);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(own / "job-1"));

  const fs::path shared = make(own / "job-2" / "a.zip");
  make(own / "job-2" / "other.zip");
  cleanup_temp_archive(own, shared);
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(own / "job-2"));  // still holds another file

  // Each of these is kept: the same folder name under another tree, a folder named Temp_Archives,
  // an archive directly in the temp folder with no job folder, and an archive one level too deep.
  for (const fs::path& kept : {make(dir.path() / "elsewhere" / kTempArchivesDir / "job" / "b.zip"),
                               make(dir.path() / "data" / "Temp_Archives" / "job" / "c.zip"),
                               make(own / "d.zip"), make(own / "job" / "deeper" / "e.zip")}) {
    cleanup_temp_archive(own, kept);
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  // A job folder that is a link to somewhere else is not followed.
  const fs::path outside = make(dir.path() / "outside" / "f.zip");
  fs::create_directory_symlink(dir.path() / "outside", own / "linked");
  cleanup_temp_archive(own, own / "linked" / "f.zip");
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace zephlane
