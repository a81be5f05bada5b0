/*
 * Turns Drive images into data URLs for the page. fetch_drive_image chooses the source: the file's
 * own bytes through alt=media when the file is an image within the direct limit, and the thumbnail
 * link resized through its "=s" suffix. Both paths use fetch_image_bytes, which sends through
 * send_with_retry on the primary client and takes the MIME from Content-Type. The preview entry
 * tries the direct bytes first. The thumbnail entry tries the link first and reads and writes the
 * on-disk cache around the fetch.
 */
#include "drive/image_preview.h"

#include "core/base64.h"
#include "core/logging.h"
#include "core/utf8.h"

namespace zephlane::drive {
namespace {

constexpr std::string_view kLog = "zephlane_lib::drive_api";
constexpr const char* kNoPreview = "Tệp này không hỗ trợ xem trước ảnh hoặc vượt quá giới hạn 15 MB.";

bool is_header_text(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Tab is the only byte below 0x20 admitted; any other control byte or non-ASCII byte makes the
    // whole Content-Type fall back to the default.
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  return true;
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Example: " image/png " gives first 1 and last 9, so substr(1, 9) is "image/png"; all-space
  // text gives an empty view.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_unicode_space(*text).empty();
}

}  // namespace

std::string image_data_url(const DriveImage& image) {
  return "data:" + image.mime + ";base64," + base64_encode(image.bytes);
}

std::string image_mime_from_content_type(const std::optional<std::string>& content_type,
                                         std::string_view default_mime) {
  if (!content_type || !is_header_text(*content_type)) return std::string(default_mime);
  const std::string_view full = *content_type;
  // Example: "image/png; charset=x" gives "image/png"; with no ';' find returns npos, so substr
  // keeps the whole text.
  const std::string_view mime = trim_ascii_space(full.substr(0, full.find(';')));
  if (!mime.starts_with("image/")) return std::string(default_mime);
  return std::string(mime);
}

DriveImage fetch_image_bytes(const DriveClient& client, const std::string& url, std::string_view default_mime,
                             std::stop_token stop) {
  return send_with_retry(
      client, *client.pool().primary_client(), [&] { return http::Request{.url = url}; },
      [&](const http::Response& r) {
        // The body is kept as received; the only check is on the header's MIME, never on the
        // bytes.
        return DriveImage{r.body, image_mime_from_content_type(r.header("Content-Type"), default_mime)};
      },
      stop);
}

DriveImage fetch_direct_media(const DriveClient& client, const std::string& id, std::string_view file_mime,
                              std::stop_token stop) {
  return fetch_image_bytes(client, client.base_url() + "/files/" + id + "?alt=media&supportsAllDrives=true",
                           file_mime, stop);
}

std::string sized_thumbnail_link(std::string_view link, unsigned size) {
  // rfind takes the last "=s", so an earlier one elsewhere in the link is untouched. Example:
  // "...=s220" with size 480 becomes "...=s480", while "...=s220-c" has non-digits after it and
  // comes back unchanged.
  const auto at = link.rfind("=s");
  if (at == std::string_view::npos) return std::string(link);
  const std::string_view digits = link.substr(at + 2);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(link);
  return std::string(link.substr(0, at)) + "=s" + std::to_string(size);
}

bool direct_preview_eligible(std::string_view file_mime, std::uint64_t file_size) {
  return file_mime.starts_with("image/") && file_size <= kDirectPreviewLimit;
}

DriveImage fetch_drive_image(const DriveClient& client, const std::string& id,
                             const std::optional<std::string>& thumbnail_link, std::string_view file_mime,
                             std::uint64_t file_size, unsigned size, bool direct_first,
                             std::stop_token stop) {
  const bool eligible = direct_preview_eligible(file_mime, file_size);
  if (eligible && direct_first) {
    try {
      // With direct_first, an eligible file's own bytes are tried before the link.
      return fetch_direct_media(client, id, file_mime, stop);
    } catch (const AppError&) {
      // The thumbnail link may still serve; its own failure is what gets reported.
    }
  }
  if (!is_blank(thumbnail_link)) {
    try {
      return fetch_image_bytes(client, sized_thumbnail_link(*thumbnail_link, size), kDefaultThumbnailMime,
                               stop);
    } catch (const AppError& e) {
      // A file that is not eligible has no direct fallback, so the link's own error propagates.
      if (!eligible) throw;
      log::debug(kLog, "Fallback direct media preview for " + id + ": " + e.display());
    }
  }
  // Reached when the link is blank or failed for an eligible file; with direct_first this is a
  // second direct attempt.
  if (eligible) return fetch_direct_media(client, id, file_mime, stop);
  throw AppError::invalid_input(kNoPreview);
}

std::string get_drive_image_preview(const DriveClient& client, std::string_view file_id,
                                    const std::optional<std::string>& thumbnail_link,
                                    std::string_view file_mime, std::uint64_t file_size) {
  const std::string id = validate_file_id(file_id);
  return image_data_url(
      fetch_drive_image(client, id, thumbnail_link, file_mime, file_size, kPreviewSize, true));
}

std::string get_drive_thumbnail(const DriveClient& client, const std::filesystem::path& thumbs_dir,
                                std::string_view file_id, const std::optional<std::string>& thumbnail_link,
                                std::string_view file_mime, std::uint64_t file_size) {
  const std::string id = validate_file_id(file_id);
  // A cache hit returns without any request.
  if (auto cached = read_cached_thumbnail(thumbs_dir, id)) return image_data_url(*cached);
  const DriveImage image =
      fetch_drive_image(client, id, thumbnail_link, file_mime, file_size, kThumbnailSize, false);
  // The cache is written only after a successful fetch, so a failure leaves nothing cached.
  write_cached_thumbnail(thumbs_dir, id, image);
  return image_data_url(image);
}

}  // namespace zephlane::drive
