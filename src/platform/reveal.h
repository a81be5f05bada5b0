// Shows a file or folder in the desktop's file manager: the freedesktop FileManager1
// ShowItems call over the session bus (the item selected in its folder); when no file
// manager answers, the parent folder opens with the default handler instead. Neither waits
// for the file manager.
#pragma once

#include <filesystem>

namespace zephlane::shell {

void reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace zephlane::shell
