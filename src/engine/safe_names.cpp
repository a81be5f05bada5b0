#include "engine/safe_names.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

#include "core/error.h"
#include "core/name_chars.h"
#include "core/utf8.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadNamePrefix = "Tên tệp/thư mục không hợp lệ: ";
constexpr std::string_view kPathTooLongPrefix = "Đường dẫn tới tệp/thư mục quá dài: ";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// The longest component the file system under `dir` takes, in bytes.
std::size_t name_max(const fs::path& dir) {
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    const long limit = ::pathconf(p.c_str(), _PC_NAME_MAX);
    if (limit > 0) return static_cast<std::size_t>(limit);
    if (p == p.parent_path()) break;
  }
  return NAME_MAX;
}

// Whether `joined` is `base` followed by exactly one normal component.
bool is_one_below(const fs::path& base, const fs::path& joined) {
  auto j = joined.begin();
  for (const auto& part : base) {
    if (part.empty()) continue;  // a trailing separator of base
    if (j == joined.end() || *j != part) return false;
    ++j;
  }
  if (j == joined.end()) return false;
  const fs::path last = *j;
  return ++j == joined.end() && !last.empty() && last != "." && last != "..";
}

}  // namespace

std::optional<ExportTarget> workspace_export_target(std::string_view mime) {
  if (mime == "application/vnd.google-apps.document") {
    return ExportTarget{"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"};
  }
  if (mime == "application/vnd.google-apps.spreadsheet") {
    return ExportTarget{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"};
  }
  if (mime == "application/vnd.google-apps.presentation") {
    return ExportTarget{"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"};
  }
  if (mime.starts_with("application/vnd.google-apps.")) return ExportTarget{"application/pdf", "pdf"};
  return std::nullopt;
}

std::string sanitize_file_name(std::string_view name) {
  // Each character's bytes in the result, so trailing ones can be dropped whole.
  struct Piece {
    char32_t c;
    std::size_t begin;
  };
  std::string out;
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < name.size();) {
    auto [c, len] = decode_utf8_at(name, i);
    pieces.push_back({c, out.size()});
    if (is_forbidden_name_char(c)) {
      out += '_';
    } else if (c == 0xFFFD && len == 1) {
      out += kReplacementChar;
    } else {
      out.append(name.substr(i, len));
    }
    i += len;
  }
  while (!pieces.empty() && (pieces.back().c == U'.' || is_unicode_space(pieces.back().c))) {
    out.resize(pieces.back().begin);
    pieces.pop_back();
  }
  return out.empty() ? "_" : out;
}

std::string download_file_name(std::string_view drive_name, std::string_view drive_mime_type) {
  std::string name = sanitize_file_name(drive_name);
  if (const auto target = workspace_export_target(drive_mime_type)) {
    const std::string suffix = "." + std::string(target->extension);
    if (!name.ends_with(suffix)) name += suffix;
  }
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  const std::string counter = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + counter;
  return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

std::string fitted_file_name(const fs::path& dir, std::string_view name, unsigned n, std::size_t reserve) {
  std::string numbered = n == 0 ? std::string(name) : numbered_file_name(name, n);
  const std::size_t limit = name_max(dir);
  const std::size_t room = limit > reserve ? limit - reserve : 0;
  if (numbered.size() <= room) return numbered;
  const std::size_t excess = numbered.size() - room;
  // The extension as numbered_file_name finds it: from the last dot, unless that starts the name.
  std::string_view stem = name;
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && excess < dot) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  if (excess >= stem.size()) return numbered;  // cannot fit; the caller refuses it
  std::size_t keep = stem.size() - excess;
  while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  // A cut that leaves dots or blanks at the end loses them too, as a safe name would.
  const std::string cut = sanitize_file_name(std::string(stem.substr(0, keep)) + std::string(extension));
  return n == 0 ? cut : numbered_file_name(cut, n);
}

fs::path safe_join(const fs::path& base, std::string_view name, std::size_t reserve) {
  const std::string safe = fitted_file_name(base, sanitize_file_name(name), 0, reserve);
  const fs::path joined = base / safe;
  if (safe.size() + reserve > name_max(base) || !is_one_below(base, joined)) {
    throw AppError::invalid_input(std::string(kBadNamePrefix) + std::string(name));
  }
  // The name is fine; the folder it goes into is too deep for it.
  if (joined.native().size() + reserve >= PATH_MAX) {
    throw AppError::invalid_input(std::string(kPathTooLongPrefix) + std::string(name));
  }
  return joined;
}

}  // namespace zephlane
