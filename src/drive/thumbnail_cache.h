// The on-disk thumbnail cache: for a file id, "<id>.dat" holds the image bytes as received and
// "<id>.mime" its MIME type (UTF-8, no line end), both directly in the thumbnails folder. There
// is no index and no eviction; an entry goes when its file is trashed, deleted or unshared. The
// id has passed validate_file_id, so it cannot leave the folder.
//
//   auto [image, mime] = thumbnail_cache_paths(state.thumbs_dir, id);
//   if (auto hit = read_cached_thumbnail(state.thumbs_dir, id)) return image_data_url(*hit);
//   write_cached_thumbnail(state.thumbs_dir, id, fetched);
//   remove_cached_thumbnail(state.thumbs_dir, id);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace zephlane::drive {

// An image as Drive or a thumbnail host sent it.
struct DriveImage {
  std::string bytes;
  std::string mime;
  bool operator==(const DriveImage&) const = default;
};

std::pair<std::filesystem::path, std::filesystem::path> thumbnail_cache_paths(
    const std::filesystem::path& dir, const std::string& id);

// The cached image when both files read, the image is not empty and the trimmed MIME text
// (valid UTF-8) starts with "image/"; the MIME comes back trimmed. Anything else is a miss.
std::optional<DriveImage> read_cached_thumbnail(const std::filesystem::path& dir, const std::string& id);

// Replaces the image file, then the MIME file, each whole (temp file in the folder + rename),
// so a reader never sees half a file. Failures are ignored: the cache only saves requests.
void write_cached_thumbnail(const std::filesystem::path& dir, const std::string& id, const DriveImage& image);

// Removes the image file, then the MIME file; a missing file or a removal error is ignored.
void remove_cached_thumbnail(const std::filesystem::path& dir, const std::string& id);

}  // namespace zephlane::drive
