/*
 * Fills ListingPlaces from the process: home_dir gives the home folder, and the media folders are
 * built for the user named by $USER or else by the real user's account entry.
 */
#include "local/listing_places.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/home_dir.h"

namespace zephlane {
namespace {

std::optional<std::string> user_name() {
  if (const char* user = std::getenv("USER"); user && *user) return std::string(user);
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* result = nullptr;
  // ERANGE means the buffer was too small, so it doubles and retries until the entry fits.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (result && result->pw_name && *result->pw_name) return std::string(result->pw_name);
  return std::nullopt;
}

}  // namespace

ListingPlaces ListingPlaces::from_environment() {
  ListingPlaces places;
  if (auto home = home_dir()) places.home = home->native();
  if (auto user = user_name(); user && user->find('/') == std::string::npos) {
    places.volume_folders = {"/media/" + *user, "/run/media/" + *user};
  }
  return places;
}

}  // namespace zephlane
