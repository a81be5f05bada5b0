// ListingPlaces: where a local listing finds the user's home folder and the folders in which
// the desktop mounts removable media (their sub-folders are the volume starting points). Taken
// from the environment for the page; tests give their own.
//
//   LocalListing listing = list_local_files(path, show_hidden, ListingPlaces::from_environment());
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zephlane {

struct ListingPlaces {
  std::optional<std::string> home;          // raw bytes of the home folder's path; none when unknown
  std::vector<std::string> volume_folders;  // read in this order, their volumes then sorted together

  // home_dir(), and /media/<user> and /run/media/<user> for the user of $USER, else of the
  // account entry of the real user id (no volume folders when neither names one).
  static ListingPlaces from_environment();
};

}  // namespace zephlane
