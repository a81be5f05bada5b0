// MIME types of files to upload, guessed from the file name's extension alone (the content is
// never read). The uploader sends the type with the file and the page shows it; names without
// an extension, or with one the table does not know, go as "application/octet-stream".
//
//   guess_mime_type("PHOTO.JPG")        // "image/jpeg"
//   guess_mime_type("archive.tar.gz")   // "application/gzip"
#pragma once

#include <optional>
#include <string_view>

namespace zephlane {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The text after the last "." of a file name; none when there is no dot, when the dot is the
// first character (".profile") or for "..". "notes." gives an empty extension.
std::optional<std::string_view> file_extension(std::string_view name);

// The table's first type for the extension, compared without regard to ASCII case; an empty,
// unknown or non-UTF-8 extension gives kOctetStream.
std::string_view guess_mime_type(std::string_view name);

}  // namespace zephlane
