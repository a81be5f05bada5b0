/*
 * Registers the two image commands, which read the same four arguments and differ only in that the
 * thumbnail call is also given the thumbnails folder.
 */
#include "drive/preview_commands.h"

#include "app/dispatcher.h"
#include "drive/image_preview.h"

namespace zephlane::drive {
namespace {

struct ImageArgs {
  std::string file_id;
  std::optional<std::string> thumbnail_link;
  std::string mime_type;
  std::uint64_t size = 0;
};

// fileId, mimeType and size are read as required; only thumbnailLink may be absent.
ImageArgs read_image_args(const CommandArgs& args) {
  ImageArgs out;
  out.file_id = args.text("fileId");
  out.thumbnail_link = args.optional_text("thumbnailLink");
  out.mime_type = args.text("mimeType");
  out.size = args.unsigned_int("size");
  return out;
}

}  // namespace

void register_preview_commands(CommandTable& table) {
  table.add("get_drive_thumbnail", [](const CommandArgs& args, AppState& state) {
    const ImageArgs a = read_image_args(args);
    // Only this call gets state.thumbs_dir, so only the thumbnail command can read or fill the
    // disk cache.
    return Json(get_drive_thumbnail(*state.drive, state.thumbs_dir, a.file_id, a.thumbnail_link, a.mime_type,
                                    a.size));
  });
  table.add("get_drive_image_preview", [](const CommandArgs& args, AppState& state) {
    const ImageArgs a = read_image_args(args);
    return Json(get_drive_image_preview(*state.drive, a.file_id, a.thumbnail_link, a.mime_type, a.size));
  });
}

}  // namespace zephlane::drive
