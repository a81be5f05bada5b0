// Names the enqueues give local and Drive things: the MIME guess of uploads, the safe local
// names of downloads (hostile Drive names included), Workspace export names and "name (n).ext".
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/utf8.h"
#include "engine/mime_types.h"
#include "engine/safe_names.h"
#include "engine/upload_enqueue.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// The type comes from the text after the last dot, compared without regard to case. A name whose
// only dot leads it, or that ends in a dot, has no extension. Bytes that are not valid UTF-8 spoil
// the extension but not the stem before it.
TEST(MimeGuess, ByExtensionWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"PHOTO.JPG", "image/jpeg"},
      {"a.png", "image/png"},
      {"IMG_0001.HEIC", "image/heic"},
      {"a.pdf", "application/pdf"},
      {"a.txt", "text/plain"},
      {"a.csv", "text/csv"},
      {"a.json", "application/json"},
      {"README.md", "text/markdown"},
      {"a.zip", "application/zip"},
      {"archive.tar.gz", "application/gzip"},
      {"a.mp4", "video/mp4"},
      {"a.mov", "video/quicktime"},
      {"a.mp3", "audio/mpeg"},
      {"cv.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"Installer.dmg", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {".profile", "application/octet-stream"},
      {".hidden.png", "image/png"},
      {"notes.", "application/octet-stream"},
      {"..", "application/octet-stream"},
      {"a.nosuchextension", "application/octet-stream"},
      {"a.\xff\xfe", "application/octet-stream"},
      {"\xff.jpg", "image/jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(guess_mime_type(c.name), c.type) << c.name;
}

// Trailing separators and "." components are skipped before the last name is taken. A path ending
// in "..", one with no name at all, or one whose name is not valid UTF-8 gives std::nullopt.
TEST(UploadNames, LastNormalComponentOfAPath) {
  const struct {
    const char* path;
    std::optional<std::string> name;
  } cases[] = {
      {"/home/u/Photos", "Photos"},
      {"/home/u/Photos/", "Photos"},
      {"/home/u/Photos/.", "Photos"},
      {"relative/file.txt", "file.txt"},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {".", std::nullopt},
      {"/home/u/..", std::nullopt},
      {"..", std::nullopt},
      {"/home/u/bad\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(last_path_name(c.path), c.name) << c.path;
}

// Separators, characters such as : ? | " * < > and control characters (C0, DEL and C1) each become
// "_", and invalid bytes become U+FFFD. Trailing dots and blanks, no-break and ideographic spaces
// included, are stripped, while leading ones stay. A name left empty or made only of dots becomes
// "_".
TEST(SafeNames, SanitizeKeepsOneHarmlessComponent) {
  const struct {
    std::string name;
    std::string safe;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"a/b:c?", "a_b_c_"},
      {"/", "_"},
      {"/etc/passwd", "_etc_passwd"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..\\..\\boot.ini", ".._.._boot.ini"},
      {"C:\\Windows", "C__Windows"},
      {"a|b\"c*d<e>f", "a_b_c_d_e_f"},
      {".", "_"},
      {"..", "_"},
      {"", "_"},
      {". . .  ", "_"},
      {"name. . .", "name"},
      {"name\u00a0\u3000.", "name"},
      {" lead", " lead"},
      {".hidden", ".hidden"},
      {"tab\there\nnew", "tab_here_new"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"del\x7f", "del_"},
      {"c1\u0085\u009f", "c1__"},  // C1 controls are replaced, so the trailing NEL is no blank any more
      {"bad\xff\xfe", "bad\uFFFD\uFFFD"},
      {"日本語 レポート.txt", "日本語 レポート.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.name), c.safe) << c.name;
}

// The byte length of the result is times × text.size(), so repeat("é", 128) is 256 bytes.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// safe_join makes the name safe, appends it to the base as a single component and fits it into 255
// bytes less `reserve`. A trailing separator on the base changes nothing.
TEST(SafeNames, JoinStaysOneLevelBelowTheBaseShortensOrRefuses) {
  testing::TempDir dir;
  const fs::path base = dir.path();
  const std::string bad = "Dữ liệu đầu vào không hợp lệ: Tên tệp/thư mục không hợp lệ: ";
  const std::string too_long = "Dữ liệu đầu vào không hợp lệ: Đường dẫn tới tệp/thư mục quá dài: ";
  // Seventeen components of 240 bytes, each with its separator, add 4097 bytes to the base, so no
  // name can be joined under it.
  const std::string deep_base = [&] {
    fs::path p = base;
    for (int i = 0; i < 17; ++i) p /= std::string(240, 'd');
    return p.native();
  }();
  // With a reserve of 14 a name may take 255 − 14 = 241 bytes, so 242 "a" lose one. 128 "é" are
  // 256 bytes and drop to 127 of them (254 bytes), because keeping 255 bytes would split a
  // character. A reserve of 255 leaves 0 bytes, which is refused.
  const struct {
    std::string base;
    std::string name;
    std::size_t reserve;
    std::string joined;   // empty: refused
    std::string refusal;  // its text, before the name
  } cases[] = {
      {base, "../../etc/passwd", 0, ".._.._etc_passwd"},
      {base, "..", 0, "_"},
      {base, "/", 0, "_"},
      {base.native() + "/", "a.txt", 0, "a.txt"},
      {base, std::string(255, 'a'), 0, std::string(255, 'a')},
      {base, std::string(241, 'a'), 14, std::string(241, 'a')},
      {base, std::string(242, 'a'), 14, std::string(241, 'a')},  // room left for the partial file's suffix
      {base, std::string(256, 'a'), 0, std::string(255, 'a')},
      {base, repeat("é", 128), 0, repeat("é", 127)},  // 256 bytes: the limit counts bytes, not characters
      {deep_base, "a.txt", 0, "", too_long},          // the whole path would pass PATH_MAX
      {base, "a.txt", 255, "", bad},                  // no room left for any name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    if (c.joined.empty()) {
      try {
        safe_join(c.base, c.name, c.reserve);
        ADD_FAILURE() << "not refused";
      } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
        // Every refusal is InvalidInput, with the name placed after the fixed text.
        EXPECT_EQ(e.display(), c.refusal + c.name);
      }
    } else {
      // Every joined path sits directly in the base, whatever form of the base string the case
      // passed.
      EXPECT_EQ(safe_join(c.base, c.name, c.reserve), base / c.joined);
    }
  }
}

// A name longer than the file system takes (255 bytes here) loses bytes from the end of its
// stem, never inside a character; the extension stays, and so does the "(n)" counter.
TEST(SafeNames, ALongNameLosesTheEndOfItsStemKeepingExtensionAndCounter) {
  testing::TempDir dir;
  // 300 bytes: nine times a phrase of 32 bytes (letters of one, two and three bytes), then ".mp4".
  std::string video;
  for (int i = 0; i < 9; ++i) video += "Phim tài liệu về Hà Nội ";
  video += "aaaaaaaa.mp4";
  ASSERT_EQ(video.size(), 300u);
  // Worked cases: "a." plus 300 x cannot keep its 301-byte extension, so the whole name is cut to
  // 255 bytes, "a." and 253 x. "." plus 300 x has no extension, so " (1)" (4 bytes) leaves 251
  // bytes of dot and x. 250 x, 10 blanks and 10 y cut to 255 bytes end in 5 blanks, which are then
  // dropped.
  const struct {
    const char* what;
    std::string name;
    unsigned n;
    std::size_t reserve;
    std::string fitted;  // empty: check the shape only
    std::string ends_with;
    std::size_t longest;
  } cases[] = {
      {"short names stay", "a.txt", 0, 14, "a.txt", ".txt", 255},
      {"and are numbered as ever", "a.txt", 2, 14, "a (2).txt", " (2).txt", 255},
      {"a long name with room for the partial file", video, 0, 14, "", ".mp4", 241},
      {"numbered", video, 3, 14, "", " (3).mp4", 241},
      {"without a reserve", video, 0, 0, "", ".mp4", 255},
      {"an extension too long to keep is cut instead", "a." + std::string(300, 'x'), 0, 0,
       "a." + std::string(253, 'x'), "", 255},
      {"a leading dot starts no extension", "." + std::string(300, 'x'), 1, 0,
       "." + std::string(250, 'x') + " (1)", " (1)", 255},
      {"blanks left at the end go", std::string(250, 'x') + std::string(10, ' ') + std::string(10, 'y'), 0, 0,
       std::string(250, 'x'), "", 255},
  };
  // `longest` is 255 minus the reserve. Where only the shape is checked, the name must come within
  // two bytes of that limit, which is the most a cut before a three-byte character can leave
  // unused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fitted = fitted_file_name(dir.path(), c.name, c.n, c.reserve);
    EXPECT_LE(fitted.size(), c.longest);
    if (!c.fitted.empty()) {
      EXPECT_EQ(fitted, c.fitted);
    } else {
      EXPECT_GT(fitted.size() + 3, c.longest) << "more cut than the rest of the character at the cut";
    }
    EXPECT_TRUE(is_valid_utf8(fitted));
    EXPECT_TRUE(fitted.ends_with(c.ends_with)) << fitted;
    // What remains before the expected ending must be a prefix of the original name, so bytes were
    // taken only from the end of the stem.
    const std::string stem = fitted.substr(0, fitted.size() - c.ends_with.size());
    EXPECT_TRUE(c.name.starts_with(stem)) << fitted;
  }
}

// A Workspace type maps to an export format, and its extension is appended unless the name already
// ends with it in the same case, so "Budget.XLSX" becomes "Budget.XLSX.xlsx". The name is made
// safe before the extension goes on, which turns "/" into "_" and drops the trailing dot of "Q3/Q4
// plan.". Types match exactly, so a capitalised or bare Workspace prefix gets no export and the
// name stays as it is.
TEST(SafeNames, WorkspaceExportNames) {
  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  const struct {
    const char* name;
    const char* mime;
    std::optional<ExportTarget> target;
    const char* file_name;
  } cases[] = {
      {"Report", "application/vnd.google-apps.document", ExportTarget{docx, "docx"}, "Report.docx"},
      {"Report.docx", "application/vnd.google-apps.document", ExportTarget{docx, "docx"}, "Report.docx"},
      {"Budget.xlsx", "application/vnd.google-apps.spreadsheet",
       ExportTarget{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
       "Budget.xlsx"},
      {"Budget.XLSX", "application/vnd.google-apps.spreadsheet",
       ExportTarget{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
       "Budget.XLSX.xlsx"},
      {"Deck", "application/vnd.google-apps.presentation",
       ExportTarget{"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
       "Deck.pptx"},
      {"Sketch", "application/vnd.google-apps.drawing", ExportTarget{"application/pdf", "pdf"}, "Sketch.pdf"},
      {"Survey", "application/vnd.google-apps.form", ExportTarget{"application/pdf", "pdf"}, "Survey.pdf"},
      {"Link", "application/vnd.google-apps.shortcut", ExportTarget{"application/pdf", "pdf"}, "Link.pdf"},
      {"Q3/Q4 plan.", "application/vnd.google-apps.document", ExportTarget{docx, "docx"}, "Q3_Q4 plan.docx"},
      {"scan.pdf", "application/pdf", std::nullopt, "scan.pdf"},
      {"x", "Application/vnd.google-apps.document", std::nullopt, "x"},
      {"x", "application/vnd.google-apps", std::nullopt, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspace_export_target(c.mime), c.target) << c.mime;
    EXPECT_EQ(download_file_name(c.name, c.mime), c.file_name) << c.name;
  }
}

// The counter goes before the last extension only. A name whose only dot leads it, or with no dot
// at all, gets the counter at its end.
TEST(SafeNames, NumberedNamesPutTheCounterBeforeTheLastExtension) {
  EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_file_name(".bashrc", 1), ".bashrc (1)");
  EXPECT_EQ(numbered_file_name("README", 12), "README (12)");
}

}  // namespace
}  // namespace zephlane
