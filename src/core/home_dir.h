// The user's home folder: the settings' default download folder and the application's data
// folder both start from it.
#pragma once

#include <filesystem>
#include <optional>

namespace zephlane {

// $HOME when set and not empty, else the home folder of the user's account entry.
std::optional<std::filesystem::path> home_dir();

}  // namespace zephlane
