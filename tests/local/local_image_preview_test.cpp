// Previews of local images: the type by extension, the checks in their order, the data URL.
#include "local/local_image_preview.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/local_fs_support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::make_link;
using testing::TempDir;
using testing::write_file;

// Payloads of the three InvalidInput refusals, matched whole against error.payload().
constexpr const char* kUnsupported = "Định dạng tệp không hỗ trợ xem trước ảnh.";
constexpr const char* kNotAFile = "Đường dẫn không phải tệp hợp lệ.";
constexpr const char* kTooLarge = "Ảnh vượt quá giới hạn xem trước trực tiếp (15 MB).";

// The type comes from the extension of the path's last name, compared without case. Trailing "/"
// and "/." are ignored, but ".png" has no extension and "x.png/.." names the parent, so neither
// gets a type; "..png" still counts as png.
TEST(ImageMimeForExtension, ByTheLastNamesExtension) {
  const struct {
    const char* path;
    std::optional<std::string_view> mime;
  } cases[] = {
      {"photo.PNG", "image/png"},     {"photo.Jpeg", "image/jpeg"},
      {"/a/b.jpg", "image/jpeg"},     {"x.gif", "image/gif"},
      {"x.WebP", "image/webp"},       {"x.bmp", "image/bmp"},
      {"x.ico", "image/x-icon"},      {"x.svg", "image/svg+xml"},
      {"x.avif", "image/avif"},       {"a.tar.png", "image/png"},
      {"..png", "image/png"},         {"/pics/x.png/", "image/png"},
      {"/pics/x.png/.", "image/png"}, {"scan.tiff", std::nullopt},
      {"image.heic", std::nullopt},   {"archive.tar.gz", std::nullopt},
      {"png", std::nullopt},          {".png", std::nullopt},
      {"a.", std::nullopt},           {"/", std::nullopt},
      {"x.png/..", std::nullopt},     {"", std::nullopt},
      {"x.pngx", std::nullopt},       {"x.pNg\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_mime_for_extension(c.path), c.mime) << c.path;
}

// Returns the thrown AppError, and throws runtime_error if a preview is made, so an unexpected
// success fails the test.
AppError preview_error(const std::string& path) {
  try {
    get_local_image_preview(path);
  } catch (const AppError& e) {
    return e;
  }
  throw std::runtime_error("preview succeeded");
}

class LocalImagePreviewTest : public ::testing::Test {
 protected:
  // root is built from dir, so dir must stay declared first.
  LocalImagePreviewTest() : root(dir.path().string()) {}
  TempDir dir;
  std::string root;
};

// The URL is the type, ";base64," and the whole file encoded: "f" gives Zg==, "fo" Zm8=, "foo"
// Zm9v, and an empty file nothing after the comma. The path is trimmed at both ends, U+3000
// included.
TEST_F(LocalImagePreviewTest, DataUrlOfTheWholeFile) {
  write_file(dir.path() / "empty.gif", "");
  write_file(dir.path() / "one.PNG", "f");
  write_file(dir.path() / "two.jpg", "fo");
  write_file(dir.path() / "three.Jpeg", "foo");
  write_file(dir.path() / "x.svg", "<svg/>");
  make_link("three.Jpeg", dir.path() / "link.png");
  const struct {
    std::string path;
    std::string url;
  } cases[] = {
      {root + "/empty.gif", "data:image/gif;base64,"},
      {root + "/one.PNG", "data:image/png;base64,Zg=="},
      {root + "/two.jpg", "data:image/jpeg;base64,Zm8="},
      {" \t" + root + "/three.Jpeg\u3000 ", "data:image/jpeg;base64,Zm9v"},
      {root + "/x.svg", "data:image/svg+xml;base64,PHN2Zy8+"},
      // The link's own name gives the type; the bytes are the target's.
      {root + "/link.png", "data:image/png;base64,Zm9v"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_local_image_preview(c.path), c.url) << c.path;
}

// A file of exactly kLocalPreviewLimit zero bytes is still encoded. Its 20,971,520 base64
// characters, at 4 per 3 bytes, make the limit 15,728,640 bytes, a multiple of 3, so there is no
// padding; zero bytes encode as "A".
TEST_F(LocalImagePreviewTest, LimitIsInclusive) {
  const std::string prefix = "data:image/png;base64,";
  write_file(dir.path() / "max.png", std::string(kLocalPreviewLimit, '\0'));
  const std::string url = get_local_image_preview(root + "/max.png");
  EXPECT_EQ(url.size(), prefix.size() + 20'971'520);
  EXPECT_EQ(url.substr(0, prefix.size() + 8), prefix + "AAAAAAAA");

  // One byte over is refused as InvalidInput.
  write_file(dir.path() / "over.png", std::string(kLocalPreviewLimit + 1, '\0'));
  const AppError error = preview_error(root + "/over.png");
  EXPECT_EQ(error.kind(), AppErrorKind::InvalidInput);
  EXPECT_EQ(error.payload(), kTooLarge);
}

// The extension is checked before the file is touched, so a missing .txt, an extensionless link
// and ".png" all give kUnsupported. Lookup failures come back as Io, a broken link reporting its
// missing target, and a folder with an image name is refused as not a file.
TEST_F(LocalImagePreviewTest, ChecksRunInOrder) {
  write_file(dir.path() / "image.png", "x");
  fs::create_directory(dir.path() / "pics.png");
  make_link("image.png", dir.path() / "link");
  make_link("nowhere.png", dir.path() / "broken.png");
  const struct {
    std::string path;
    AppErrorKind kind;
    std::string payload;
  } cases[] = {
      {root + "/missing/notes.txt", AppErrorKind::InvalidInput, kUnsupported},
      {root + "/link", AppErrorKind::InvalidInput, kUnsupported},
      {root + "/.png", AppErrorKind::InvalidInput, kUnsupported},
      {root + "/pics.png", AppErrorKind::InvalidInput, kNotAFile},
      {"/dev/null.png", AppErrorKind::Io, "No such file or directory (os error 2)"},
      {root + "/missing.png", AppErrorKind::Io, "No such file or directory (os error 2)"},
      {root + "/broken.png", AppErrorKind::Io, "No such file or directory (os error 2)"},
      {root + "/image.png/x.png", AppErrorKind::Io, "Not a directory (os error 20)"},
      {root + "/image.png" + std::string("\0/a.png", 7), AppErrorKind::Io,
       "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    const AppError error = preview_error(c.path);
    EXPECT_EQ(error.kind(), c.kind) << c.path;
    EXPECT_EQ(error.payload(), c.payload) << c.path;
  }
}

// The link is followed to a character device, which is refused as not a regular file.
TEST_F(LocalImagePreviewTest, DeviceIsNotAFile) {
  make_link("/dev/null", dir.path() / "null.png");
  EXPECT_EQ(preview_error(root + "/null.png").payload(), kNotAFile);
}

class LocalImagePreviewPermissionTest : public LocalImagePreviewTest {};

TEST_F(LocalImagePreviewPermissionTest, UnreadableFileIsAnIoError) {
  // Skipped as root, which can read any file; otherwise the file passes the name and type checks
  // and fails with the system's permission text as Io.
  ZEPHLANE_SKIP_AS_ROOT();
  write_file(dir.path() / "secret.png", "x");
  fs::permissions(dir.path() / "secret.png", fs::perms::none);
  const AppError error = preview_error(root + "/secret.png");
  EXPECT_EQ(error.kind(), AppErrorKind::Io);
  EXPECT_EQ(error.payload(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace zephlane
