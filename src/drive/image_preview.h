// Image previews of Drive files for the page, as data URLs. A preview prefers the file's own
// bytes (images up to 15 MB) and falls back to Drive's thumbnail link; a thumbnail prefers the
// link, sized to 480 px, and is kept in the on-disk thumbnail cache so a file's thumbnail is
// fetched once. Thumbnail links may point off Google's hosts; the request loop then sends them
// without the token.
//
//   DriveImage image = fetch_drive_image(drive, id, link, mime, size, kPreviewSize, true);
//   std::string url = image_data_url(image);   // "data:image/png;base64,..."
//   std::string thumb = get_drive_thumbnail(drive, state.thumbs_dir, id, link, mime, size);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "drive/drive_client.h"
#include "drive/thumbnail_cache.h"

namespace zephlane::drive {

// Larger files are not downloaded whole for a preview (this size still is).
inline constexpr std::uint64_t kDirectPreviewLimit = 15'728'640;
inline constexpr unsigned kPreviewSize = 1600;
inline constexpr unsigned kThumbnailSize = 480;
inline constexpr std::string_view kDefaultThumbnailMime = "image/jpeg";

// "data:<mime>;base64,<standard base64, padded, one line>".
std::string image_data_url(const DriveImage& image);

// The MIME of an answer: the Content-Type before any ";", trimmed, when it is printable ASCII
// (tab allowed) and starts with "image/"; otherwise `default_mime`.
std::string image_mime_from_content_type(const std::optional<std::string>& content_type,
                                         std::string_view default_mime);

// One GET of `url` on the first HTTP/2 client through the request loop; the bytes as received.
DriveImage fetch_image_bytes(const DriveClient& client, const std::string& url, std::string_view default_mime,
                             std::stop_token stop = {});
// The file's own bytes (alt=media); the file's MIME stands in for a non-image Content-Type.
DriveImage fetch_direct_media(const DriveClient& client, const std::string& id, std::string_view file_mime,
                              std::stop_token stop = {});

// The link asking for `size` px: the digits after its last "=s" replaced; a link whose last
// "=s" is not followed by digits only (or that has none) is left as it is.
std::string sized_thumbnail_link(std::string_view link, unsigned size);

// An image file ("image/..." exactly) of at most kDirectPreviewLimit bytes.
bool direct_preview_eligible(std::string_view file_mime, std::uint64_t file_size);

// The file's bytes first when `direct_first` and eligible (a failure there is dropped), then
// the sized thumbnail link, then the file's bytes when eligible. Throws the link's error for a
// file that is not eligible, and InvalidInput when there is nothing to try.
DriveImage fetch_drive_image(const DriveClient& client, const std::string& id,
                             const std::optional<std::string>& thumbnail_link, std::string_view file_mime,
                             std::uint64_t file_size, unsigned size, bool direct_first,
                             std::stop_token stop = {});

// The preview command's work: the id checked, then a 1600 px image as a data URL; no cache.
std::string get_drive_image_preview(const DriveClient& client, std::string_view file_id,
                                    const std::optional<std::string>& thumbnail_link,
                                    std::string_view file_mime, std::uint64_t file_size);

// The thumbnail command's work: the id checked; the cached image when there is one (no
// request), else a 480 px image fetched link first and written to the cache.
std::string get_drive_thumbnail(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                                std::string_view file_id, const std::optional<std::string>& thumbnail_link,
                                std::string_view file_mime, std::uint64_t file_size);

}  // namespace zephlane::drive
