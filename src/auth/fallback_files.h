// Token fallback files: the plain files that hold an entry's token record when the Secret Service
// does not. They are 0600 from creation and replaced whole (a temporary file renamed into place),
// so no reader sees a partial record and no other user can read one, not even briefly.
//
//   write_fallback_file(dir / "tokens.fallback.json", text);  // throws AppError Io
//   std::optional<std::string> text = read_fallback_text(dir / "tokens.fallback.json");
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zephlane::auth {

// The file's whole text; none when it cannot be read (missing included).
std::optional<std::string> read_fallback_text(const std::filesystem::path& file);
// Throws AppError Io; the file is as it was then.
void write_fallback_file(const std::filesystem::path& file, const std::string& text);

}  // namespace zephlane::auth
