// Image previews and thumbnails through their commands against the fake Google: which source
// is tried when, the sized thumbnail link, the answer's MIME, the data URL, the thumbnail cache
// files, the fallback log line, and the token kept off foreign thumbnail hosts.
#include <gtest/gtest.h>

#include "drive/image_preview.h"
#include "drive/share_bench.h"

namespace zephlane::drive {
namespace {

using testing::google_error_body;
using testing::LogCapture;
using testing::read_file;
using testing::ShareBench;
using testing::write_thumbnail;

using testing::kBadFileId;
// The answer when no direct download is allowed and no thumbnail link is given.
const std::string kNoPreview =
    "Dữ liệu đầu vào không hợp lệ: Tệp này không hỗ trợ xem trước ảnh hoặc vượt quá giới hạn 15 MB.";
// The fake answers a media download of "img" with this 404 text when no content was seeded for it.
const std::string kMediaGone = "Lỗi Google Drive API (404): File not found: img.";

Json image_args(const std::string& id, const Json& link, const std::string& mime, std::uint64_t size) {
  // The link may be a string or null; null and blank strings both count as no link.
  return {{"fileId", id}, {"thumbnailLink", link}, {"mimeType", mime}, {"size", size}};
}

// "GET <path>?<query>" of every request but token refreshes, in arrival order.
std::vector<std::string> sent(ShareBench& bench) {
  std::vector<std::string> out;
  for (const auto& r : bench.fake().requests()) {
    // Token refreshes are skipped so the list holds only Drive and thumbnail requests.
    if (r.path == "/token") continue;
    out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
  }
  return out;
}

std::string data_url(const std::string& mime, const std::string& bytes) {
  // Builds expectations through the same image_data_url used for answers, from a bytes-and-MIME
  // pair.
  return image_data_url({bytes, mime});
}

TEST(ImageRules, DirectPreviewOnlyForImagesUpToFifteenMegabytes) {
  struct Case {
    const char* mime;
    std::uint64_t size;
    bool eligible;
  };
  // The limit is 15 × 1024 × 1024 = 15,728,640 bytes inclusive. The MIME type must start with
  // lowercase "image/" exactly, with no trimming, so "image/" alone passes and " image/png" does
  // not.
  const Case cases[] = {
      {"image/png", 15'728'640, true}, {"image/png", 15'728'641, false},
      {"image/png", 0, true},          {"image/", 1, true},
      {"IMAGE/PNG", 1, false},         {" image/png", 1, false},
      {"application/pdf", 1, false},   {"", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(direct_preview_eligible(c.mime, c.size), c.eligible) << c.mime << " " << c.size;
  }
}

TEST(ImageRules, OnlyTheLastSizeSuffixOfDigitsIsRewritten) {
  struct Case {
    const char* link;
    const char* sized;
  };
  // A link is rewritten only when the text after its last "=s" runs as one or more ASCII digits to
  // the end. "b=s220" becomes "b=s480", while "=s220-c", a bare "=s" and Arabic-Indic digits leave
  // the link unchanged.
  const Case cases[] = {
      {"https://lh3.googleusercontent.com/abc=s220", "https://lh3.googleusercontent.com/abc=s480"},
      {"https://x/a=s100/b=s220", "https://x/a=s100/b=s480"},
      {"https://x/a=s220/b=w10", "https://x/a=s220/b=w10"},  // the last "=s" is the first one here
      {"https://x/abc=s220-c", "https://x/abc=s220-c"},
      {"https://x/abc=w200-h150", "https://x/abc=w200-h150"},
      {"https://x/abc=s", "https://x/abc=s"},
      {"https://x/abc=s٣", "https://x/abc=s٣"},  // Arabic-Indic digits are not digits here
      {"https://x/abc", "https://x/abc"},
      {"=s1", "=s480"},
  };
  for (const auto& c : cases) EXPECT_EQ(sized_thumbnail_link(c.link, 480), c.sized) << c.link;
}

TEST(ImageRules, AnswerMimeIsAnImageTypeOrTheDefault) {
  struct Case {
    std::optional<std::string> content_type;
    const char* mime;
  };
  // The text before the first ';' is trimmed of spaces and tabs and kept only when it starts with
  // lowercase "image/" and holds printable ASCII. "  image/png ; charset=binary" gives
  // "image/png", and ";image/png" leaves nothing, so the default is used.
  const Case cases[] = {
      {std::nullopt, "image/heic"},
      {"image/webp;q=0.8", "image/webp"},
      {"  image/png ; charset=binary", "image/png"},
      {"\timage/gif\t", "image/gif"},
      {"image/svg+xml", "image/svg+xml"},
      {"text/html; charset=UTF-8", "image/heic"},
      {"Image/PNG", "image/heic"},
      {"", "image/heic"},
      {";image/png", "image/heic"},
      {"image/png\x01", "image/heic"},
      {"image/p\xc3\xa9ng", "image/heic"},  // outside printable ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_mime_from_content_type(c.content_type, "image/heic"), c.mime)
        << c.content_type.value_or("-");
  }
}

TEST(ImageRules, DataUrlIsStandardPaddedBase64OnOneLine) {
  EXPECT_EQ(data_url("image/png", ""), "data:image/png;base64,");
  EXPECT_EQ(data_url("image/png", "f"), "data:image/png;base64,Zg==");
  EXPECT_EQ(data_url("image/png", "fo"), "data:image/png;base64,Zm8=");
  EXPECT_EQ(data_url("image/png", "foo"), "data:image/png;base64,Zm9v");
  // Padding follows standard base64: one byte gives two '=' and two bytes give one.
  EXPECT_EQ(data_url("image/gif", std::string("\xfb\xff\xfe\x00", 4)), "data:image/gif;base64,+//+AA==");
  const std::string long_url = data_url("image/jpeg", std::string(3000, '\0'));
  // 3000 zero bytes give 3000 / 3 × 4 = 4000 'A' characters with no line breaks.
  EXPECT_EQ(long_url, "data:image/jpeg;base64," + std::string(4000, 'A'));
}

// Which sources a call tries, in order, and what it answers. The link is on the fake; a direct
// download succeeds only when the file's content is seeded.
TEST(ImagePreview, SourcesAreTriedInTheirOrder) {
  struct Case {
    const char* name;
    const char* command;
    const char* mime;
    std::uint64_t size;
    bool link;  // a thumbnail link is given
    bool link_serves;
    bool media_serves;
    std::vector<std::string> sent;  // paths, "{s}" standing for the link's path
    std::string answer;             // the data URL's bytes, or the error text
    bool ok;
  };
  // The media download route for "img", as it appears in the sent list.
  const std::string media = "GET /drive/v3/files/img?alt=media&supportsAllDrives=true";
  // Preview tries the file first, then the link at size 1600. Thumbnail tries the link first at
  // size 480, then the file. Too large or non-image files use the link only, and with no link
  // nothing is sent. Preview with no link tries the file twice and answers with its error.
  const Case cases[] = {
      {"preview takes the file first",
       "get_drive_image_preview",
       "image/png",
       7,
       true,
       true,
       true,
       {media},
       "DIRECT",
       true},
      {"preview falls back to the link",
       "get_drive_image_preview",
       "image/png",
       7,
       true,
       true,
       false,
       {media, "GET /thumbs/img=s1600"},
       "LINK",
       true},
      {"preview without link retries the file",
       "get_drive_image_preview",
       "image/png",
       7,
       false,
       false,
       false,
       {media, media},
       kMediaGone,
       false},
      {"thumbnail takes the link first",
       "get_drive_thumbnail",
       "image/png",
       7,
       true,
       true,
       true,
       {"GET /thumbs/img=s480"},
       "LINK",
       true},
      {"thumbnail falls back to the file",
       "get_drive_thumbnail",
       "image/png",
       7,
       true,
       false,
       true,
       {"GET /thumbs/img=s480", media},
       "DIRECT",
       true},
      {"thumbnail without link takes the file",
       "get_drive_thumbnail",
       "image/png",
       7,
       false,
       false,
       true,
       {media},
       "DIRECT",
       true},
      {"too large: link only",
       "get_drive_image_preview",
       "image/png",
       15'728'641,
       true,
       true,
       true,
       {"GET /thumbs/img=s1600"},
       "LINK",
       true},
      {"not an image: the link's error",
       "get_drive_image_preview",
       "application/pdf",
       7,
       true,
       false,
       true,
       {"GET /thumbs/img=s1600"},
       "Lỗi Google Drive API (404): Not Found: GET /thumbs/img=s1600",
       false},
      {"not an image, no link",
       "get_drive_thumbnail",
       "application/pdf",
       7,
       false,
       false,
       true,
       {},
       kNoPreview,
       false},
      {"too large, no link",
       "get_drive_image_preview",
       "image/png",
       15'728'641,
       false,
       false,
       true,
       {},
       kNoPreview,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareBench bench;
    // Unseeded media makes the fake answer the 404 in kMediaGone.
    if (c.media_serves) bench.fake().seed_file_content("img", "DIRECT");
    const std::string size_path =
        std::string(c.command) == "get_drive_thumbnail" ? "/thumbs/img=s480" : "/thumbs/img=s1600";
    if (c.link_serves) bench.fake().serve_static(size_path, "LINK", "image/webp");
    const Json link = c.link ? Json("https://127.0.0.1:" + bench.port() + "/thumbs/img=s220") : Json(nullptr);

    const CommandReply reply = bench.core.call(c.command, image_args("img", link, c.mime, c.size));

    EXPECT_EQ(sent(bench), c.sent);
    ASSERT_EQ(reply.ok, c.ok) << reply.value.dump();
    if (c.ok) {
      // A link answer carries image/webp from its content type; a direct answer is expected with
      // the MIME type passed in the arguments.
      const std::string mime = c.answer == "LINK" ? "image/webp" : c.mime;
      EXPECT_EQ(reply.value, data_url(mime, c.answer));
    } else {
      EXPECT_EQ(reply.value, c.answer);
    }
  }
}

TEST(ImagePreview, BlankLinkCountsAsNone) {
  // Empty text, spaces and an ideographic space with a tab all count as no link, so a PDF gets
  // kNoPreview with nothing sent.
  for (const char* blank : {"", "  ", "\u3000\t"}) {
    ShareBench bench;
    EXPECT_EQ(bench.error("get_drive_image_preview", image_args("img", blank, "application/pdf", 1)),
              kNoPreview);
    EXPECT_TRUE(sent(bench).empty());
  }
}

TEST(ImagePreview, FailedLinkIsLoggedOnceAndTheSecondDirectErrorAnswered) {
  ShareBench bench;
  const std::string route = "GET /drive/v3/files/img";
  // Two failures are queued on the media route, used in order: 404 for the first direct try and
  // 410 for the retry after the link fails.
  bench.fake().push_fault(route, {.status = 404, .body = google_error_body(404, "first direct", "notFound")});
  bench.fake().push_fault(route, {.status = 410, .body = google_error_body(410, "second direct", "deleted")});
  const Json link = "https://127.0.0.1:" + bench.port() + "/thumbs/img=s220";
  std::string logged;
  {
    LogCapture capture;
    // The answer is the second direct error, not the first and not the link's 404.
    EXPECT_EQ(bench.error("get_drive_image_preview", image_args("img", link, "image/png", 10)),
              "Lỗi Google Drive API (410): second direct");
    logged = capture.text();
  }
  const std::string line =
      "DEBUG zephlane_lib::drive_api: Fallback direct media preview for img: Lỗi Google Drive API (404): Not "
      "Found: "
      "GET /thumbs/img=s1600\n";
  const auto at = logged.find(line);
  ASSERT_NE(at, std::string::npos) << logged;
  // Only one fallback line is logged. It carries the link's error, while the first direct error
  // and the token never appear.
  EXPECT_EQ(logged.find("Fallback", at + line.size()), std::string::npos) << logged;
  EXPECT_EQ(logged.find("first direct"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("good-token"), std::string::npos) << logged;
  // Three requests: media, the s1600 link, then media again.
  EXPECT_EQ(sent(bench).size(), 3u);
}

TEST(ImagePreview, AnswerMimeComesFromTheContentTypeElseTheSourcesDefault) {
  struct Case {
    const char* name;
    bool via_link;
    const char* content_type;  // of the link's answer, or the Drive item's type for its media
    const char* expected;
  };
  const Case cases[] = {
      {"link image type with parameters", true, "image/webp; q=0.9", "image/webp"},
      {"link answers html", true, "text/html", "image/jpeg"},
      {"media image type", false, "image/gif", "image/gif"},
      {"media of no image type", false, "application/octet-stream", "image/heic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareBench bench;
    Json link = nullptr;
    if (c.via_link) {
      // The link is given at s1 and rewritten to s480, the only served path.
      bench.fake().serve_static("/t/img=s480", "BYTES", c.content_type);
      link = "https://127.0.0.1:" + bench.port() + "/t/img=s1";
    } else {
      // For media, the MIME type comes from the fake's item and not from the download.
      bench.fake().put_item({.id = "img", .name = "img", .mime_type = c.content_type});
      bench.fake().seed_file_content("img", "BYTES");
    }
    // image/heic passed in the arguments is the default for a media answer; a link answer of a
    // non-image type falls back to image/jpeg instead.
    const Json args = image_args("img", link, "image/heic", 5);
    EXPECT_EQ(bench.ok("get_drive_thumbnail", args), data_url(c.expected, "BYTES"));
  }
}

TEST(ImagePreview, TokenGoesOnlyToTheConfiguredHost) {
  struct Case {
    const char* host;
    const char* authorization;
  };
  // "localhost" reaches the same fake but is not the configured host string, so no Authorization
  // header is sent to it.
  for (const Case c : {Case{"localhost", ""}, Case{"127.0.0.1", "Bearer good-token"}}) {
    SCOPED_TRACE(c.host);
    ShareBench bench;
    bench.fake().serve_static("/t/img=s1600", "LINK", "image/png");
    const Json link = std::string("https://") + c.host + ":" + bench.port() + "/t/img=s220";
    EXPECT_EQ(bench.ok("get_drive_image_preview", image_args("img", link, "application/pdf", 1)),
              data_url("image/png", "LINK"));
    const auto requests = bench.fake().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("host"), std::string(c.host) + ":" + bench.port());
    EXPECT_EQ(requests[0].header("authorization"), c.authorization);
    EXPECT_EQ(requests[0].body, "");
    // The thumbnail fetch is a plain GET: no body and no Range header.
    EXPECT_EQ(requests[0].header("range"), "");
  }
}

TEST(ImagePreview, BadIdOrArgumentsSendNothing) {
  ShareBench bench;
  for (const char* command : {"get_drive_image_preview", "get_drive_thumbnail"}) {
    SCOPED_TRACE(command);
    // A slash in the id and a blank id both give the bad-id text, for both commands.
    EXPECT_EQ(bench.error(command, image_args("a/b", nullptr, "image/png", 1)), kBadFileId);
    EXPECT_EQ(bench.error(command, image_args("  ", nullptr, "image/png", 1)), kBadFileId);
    Json no_size = image_args("img", nullptr, "image/png", 1);
    no_size.erase("size");
    // A missing size is an argument error naming the key and the command, before any request.
    EXPECT_EQ(bench.error(command, no_size), "invalid args `size` for command `" + std::string(command) +
                                                 "`: command " + command + " missing required key size");
  }
  EXPECT_TRUE(bench.fake().requests().empty());
}

// --- the thumbnail cache -------------------------------------------------------------------

TEST(ThumbnailCache, HitAnswersFromDiskWithoutRequestEvenSignedOut) {
  // This fixture is not signed in, as the preview error below shows.
  zephlane::testing::CoreFixture core{zephlane::testing::WithFakeGoogle{}};
  const auto& thumbs = core.state->thumbs_dir;
  std::filesystem::create_directories(thumbs);
  // The stored MIME text is padded with a space and a newline yet still accepted, so it is trimmed
  // when read.
  write_thumbnail(thumbs, "img", "CACHED", " image/png\n");

  const CommandReply reply =
      core.call("get_drive_thumbnail", image_args(" img ", nullptr, "application/pdf", 1));

  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, data_url("image/png", "CACHED"));
  EXPECT_TRUE(core.fake->requests().empty());
  // The preview never reads the cache: it goes to Drive, which needs a sign-in.
  EXPECT_EQ(core.call("get_drive_image_preview", image_args("img", nullptr, "image/png", 6)).value,
            "Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google Drive.");
}

TEST(ThumbnailCache, UnusableEntryIsFetchedAgainAndReplaced) {
  struct Case {
    const char* name;
    std::optional<std::string> image;
    std::optional<std::string> mime;
  };
  // Each entry is unusable: a missing image or MIME file, an empty image, or a MIME text that is
  // not lowercase image/ or not UTF-8. Each one is fetched again from the link and overwritten.
  const Case cases[] = {
      {"nothing cached", std::nullopt, std::nullopt}, {"empty image", "", "image/png"},
      {"no mime file", "OLD", std::nullopt},          {"no image file", std::nullopt, "image/png"},
      {"mime not an image", "OLD", "text/plain"},     {"mime upper case", "OLD", "IMAGE/PNG"},
      {"mime not UTF-8", "OLD", "image/\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareBench bench;
    // Gives the image file and the MIME file used for an id in the thumbnail folder.
    const auto [image_file, mime_file] = thumbnail_cache_paths(bench.thumbs(), "img");
    if (c.image) testing::write_file(image_file, *c.image);
    if (c.mime) testing::write_file(mime_file, *c.mime);
    bench.fake().serve_static("/t/img=s480", "FRESH", "image/webp");

    EXPECT_EQ(
        bench.ok("get_drive_thumbnail",
                 image_args("img", "https://127.0.0.1:" + bench.port() + "/t/img=s220", "image/png", 5)),
        data_url("image/webp", "FRESH"));
    EXPECT_EQ(read_file(image_file), "FRESH");
    EXPECT_EQ(read_file(mime_file), "image/webp");
    // Only the two cache files are in the folder: the temp files were renamed into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bench.thumbs()), {}), 2);
    // The next call is a hit.
    bench.fake().clear_requests();
    // No link is given, so only the cache can answer without a request.
    EXPECT_EQ(bench.ok("get_drive_thumbnail", image_args("img", nullptr, "image/png", 5)),
              data_url("image/webp", "FRESH"));
    EXPECT_TRUE(bench.fake().requests().empty());
  }
}

TEST(ThumbnailCache, FailedFetchWritesNothing) {
  ShareBench bench;
  const auto [image_file, mime_file] = thumbnail_cache_paths(bench.thumbs(), "img");
  testing::write_file(image_file, "");
  // With no link and no seeded content the fetch fails. The empty image file is left as it was and
  // no MIME file is written.
  EXPECT_EQ(bench.error("get_drive_thumbnail", image_args("img", nullptr, "image/png", 5)), kMediaGone);
  EXPECT_EQ(read_file(image_file), "");
  EXPECT_FALSE(std::filesystem::exists(mime_file));
}

TEST(ThumbnailCache, UnwritableFolderStillAnswers) {
  ShareBench bench;
  // A plain file where the folder should be: nothing can be created under it.
  testing::write_file(bench.core.dir.path() / "blocker", "x");
  // The thumbnail folder now lies under a plain file, so it cannot be created.
  bench.core.state->thumbs_dir = bench.core.dir.path() / "blocker" / "thumbs";
  bench.fake().seed_file_content("img", "DIRECT");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(bench.ok("get_drive_thumbnail", image_args("img", nullptr, "image/png", 6)),
              data_url("image/png", "DIRECT"));
  }
  // One request per round: nothing could be cached, so the second call fetches again.
  EXPECT_EQ(bench.fake().requests().size(), 2u);
}

}  // namespace
}  // namespace zephlane::drive
