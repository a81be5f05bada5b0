// Local names for Drive items. A Drive name may hold anything ("/", "..", control characters,
// trailing dots or blanks); a download's local name is that name made safe, with the export
// extension of a Google Workspace document appended, and it always lands as exactly one
// component inside the folder it is joined to. A name longer than the file system takes is
// shortened, keeping its extension, never put elsewhere.
//
//   std::string name = download_file_name("Q3/Q4 report", "application/vnd.google-apps.document");
//   // "Q3_Q4 report.docx"
//   std::string free = fitted_file_name(dir, name, 1, kPartialSuffixBytes);  // "Q3_Q4 report (1).docx"
//   std::filesystem::path target = safe_join(dir, free, kPartialSuffixBytes);  // throws InvalidInput
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephlane {

// The format a Google Workspace document is exported in, and the extension its file gets.
struct ExportTarget {
  std::string_view mime_type;
  std::string_view extension;
  bool operator==(const ExportTarget&) const = default;
};

// Documents, spreadsheets and presentations as Office files; every other Google type (drawings,
// forms, shortcuts, ...) as PDF; anything else none. Exact, case-sensitive comparison.
std::optional<ExportTarget> workspace_export_target(std::string_view drive_mime_type);

// Each control character (U+0000..U+001F, U+007F..U+009F) and each of " * / : < > ? \ | becomes
// "_"; then trailing dots and Unicode white space go; an empty result is "_". Bytes that are not
// UTF-8 become U+FFFD first.
std::string sanitize_file_name(std::string_view name);

// sanitize_file_name, plus "." + the export extension for a Workspace type when the name does
// not end with it already (exact bytes).
std::string download_file_name(std::string_view drive_name, std::string_view drive_mime_type);

// "name (n).ext" ("archive.tar (2).gz", ".bashrc (1)"): the counter goes before the last dot
// unless that dot starts the name.
std::string numbered_file_name(std::string_view name, unsigned n);

// numbered_file_name(name, n) (`name` itself for 0) for a component in `dir` that keeps `reserve`
// bytes free (for a suffix the caller adds later). When that is longer than the file system
// takes, bytes go from the end of the name's stem, on a character boundary, before it is
// numbered: the extension and the counter stay. An extension that leaves no room for a stem is
// cut instead. `name` is already safe (sanitize_file_name).
std::string fitted_file_name(const std::filesystem::path& dir, std::string_view name, unsigned n,
                             std::size_t reserve = 0);

// base / fitted_file_name(base, sanitize_file_name(name), 0, reserve), checked to be one
// component below base. Throws AppError InvalidInput "Tên tệp/thư mục không hợp lệ: <name>" when
// the check fails or the component cannot be made to fit, and "Đường dẫn tới tệp/thư mục quá dài:
// <name>" when the whole path would be longer than the system allows.
std::filesystem::path safe_join(const std::filesystem::path& base, std::string_view name,
                                std::size_t reserve = 0);

}  // namespace zephlane
