// Previews of local images for the page: the file read whole and answered as a data URL that an
// image element takes as it is. The type comes from the name's extension alone, so a file that
// is not an image (or a name without an extension) is refused before the disk is asked.
//
//   std::string url = get_local_image_preview(" /home/me/a.JPG ");  // "data:image/jpeg;base64,..."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephlane {

// Files larger than this are not previewed; a file of exactly this size still is.
inline constexpr std::uint64_t kLocalPreviewLimit = 15'728'640;

// The media type for the extension of the path's last name (ASCII case ignored): png, jpg,
// jpeg, gif, webp, bmp, ico, svg, avif. None for other extensions, no extension or no name.
std::optional<std::string_view> image_mime_for_extension(std::string_view path);

// "data:<type>;base64,<bytes>" for the file at `path` (white space trimmed), links followed.
// Throws AppError InvalidInput for an unsupported type, something that is not a regular file
// or a file over kLocalPreviewLimit; Io when its status or its bytes cannot be read.
std::string get_local_image_preview(std::string_view path);

}  // namespace zephlane
