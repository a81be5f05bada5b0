// Names the enqueues give local and Drive things: the MIME guess of uploads, the safe local
// names of downloads (hostile Drive names included), Workspace export names and "name (n).ext".
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "engine/mime_types.h"
#include "engine/safe_names.h"
#include "engine/upload_enqueue.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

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

TEST(SafeNames, JoinStaysOneLevelBelowTheBaseOrRefuses) {
  testing::TempDir dir;
  const fs::path base = dir.path();
  const std::string bad = "Dữ liệu đầu vào không hợp lệ: Tên tệp/thư mục không hợp lệ: ";
  const std::string deep_base = [&] {
    fs::path p = base;
    for (int i = 0; i < 17; ++i) p /= std::string(240, 'd');
    return p.native();
  }();
  const struct {
    std::string base;
    std::string name;
    std::size_t reserve;
    std::string joined;  // empty: refused
  } cases[] = {
      {base, "../../etc/passwd", 0, ".._.._etc_passwd"},
      {base, "..", 0, "_"},
      {base, "/", 0, "_"},
      {base.native() + "/", "a.txt", 0, "a.txt"},
      {base, std::string(255, 'a'), 0, std::string(255, 'a')},
      {base, std::string(241, 'a'), 14, std::string(241, 'a')},
      {base, std::string(242, 'a'), 14, ""},  // no room left for the partial file's suffix
      {base, std::string(256, 'a'), 0, ""},
      {base,
       [] {
         std::string s;
         for (int i = 0; i < 128; ++i) s += "é";
         return s;
       }(),
       0, ""},                      // 256 bytes: the limit counts bytes, not characters
      {deep_base, "a.txt", 0, ""},  // the whole path would pass PATH_MAX
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    if (c.joined.empty()) {
      try {
        safe_join(c.base, c.name, c.reserve);
        ADD_FAILURE() << "not refused";
      } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
        EXPECT_EQ(e.display(), bad + c.name);
      }
    } else {
      EXPECT_EQ(safe_join(c.base, c.name, c.reserve), base / c.joined);
    }
  }
}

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

TEST(SafeNames, NumberedNamesPutTheCounterBeforeTheLastExtension) {
  EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_file_name(".bashrc", 1), ".bashrc (1)");
  EXPECT_EQ(numbered_file_name("README", 12), "README (12)");
}

}  // namespace
}  // namespace zephlane
