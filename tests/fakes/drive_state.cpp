/*
 * Keeps the Drive answers that are not items: the about record, taken from one set for the
 * caller's bearer token, else one set for all callers, else a built-in default, and the seeded
 * media bytes by item id. Each accessor holds mu_ while it reads or writes.
 */
#include "fakes/fake_state.h"

namespace zephlane::fakes {
namespace {

nlohmann::json default_about() {
  // Drive sends 64-bit numbers as strings.
  return {{"kind", "drive#about"},
          {"user",
           {{"kind", "drive#user"},
            {"displayName", "Test User"},
            {"emailAddress", "test.user@example.com"},
            {"permissionId", "01234567890123456789"},
            {"me", true}}},
          {"storageQuota",
           {{"limit", "16106127360"},
            {"usage", "1048576"},
            {"usageInDrive", "1048576"},
            {"usageInDriveTrash", "0"}}}};
}

}  // namespace

void DriveState::set_about(nlohmann::json about) {
  std::lock_guard lock(mu_);
  about_ = std::move(about);
}

nlohmann::json DriveState::about() const {
  std::lock_guard lock(mu_);
  return about_ ? *about_ : default_about();
}

void DriveState::set_about_for_token(const std::string& token, nlohmann::json about) {
  std::lock_guard lock(mu_);
  about_by_token_[token] = std::move(about);
}

nlohmann::json DriveState::about_for_token(const std::string& token) const {
  {
    std::lock_guard lock(mu_);
    if (auto it = about_by_token_.find(token); it != about_by_token_.end()) return it->second;
  }
  // The lock is released before about(), which takes mu_ itself.
  return about();
}

void DriveState::seed_content(const std::string& id, std::string bytes) {
  seed_content(id, std::make_shared<const std::string>(std::move(bytes)));
}

// Bytes are kept behind a shared pointer to const, so a reply can share them with the store;
// content() gives nullptr for an id never seeded.
void DriveState::seed_content(const std::string& id, std::shared_ptr<const std::string> bytes) {
  std::lock_guard lock(mu_);
  contents_[id] = std::move(bytes);
}

std::shared_ptr<const std::string> DriveState::content(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = contents_.find(id);
  return it == contents_.end() ? nullptr : it->second;
}

}  // namespace zephlane::fakes
