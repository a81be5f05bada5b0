// Making one new folder from the local pane: the typed name is trimmed and checked by the name
// rule, then exactly one folder is created inside the given folder (no missing parents, an
// existing name is an error) and answered as the LocalEntry the pane shows at once.
//
//   LocalEntry folder = create_local_folder("/home/me/Desktop/", "  Báo cáo  ");
//   // folder.path == "/home/me/Desktop/Báo cáo"
#pragma once

#include <string_view>

#include "local/local_entry.h"

namespace zephlane {

// The refusal of a name that is_invalid_file_name turns down.
inline constexpr std::string_view kInvalidFolderNameMessage =
    "Tên thư mục máy tính không hợp lệ (không được chứa ký tự đặc biệt như / \\ : * ? \" < > | hoặc kết thúc "
    "bằng dấu chấm).";

// Throws AppError InvalidInput (kInvalidFolderNameMessage) for a refused name, before touching
// the disk, and Io with the system error when the folder cannot be created. A blank parent
// makes the folder relative to the working folder.
LocalEntry create_local_folder(std::string_view parent_path, std::string_view name);

}  // namespace zephlane
