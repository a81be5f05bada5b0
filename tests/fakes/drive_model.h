// The fake's Drive: items in insertion order, shared drives, and the ids it hands out.
// Internal to the fake; every call is safe from any thread. An uploaded item's MD5 may still be
// being computed when the item is put: every read waits for it, except find_now.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_google.h"

namespace zephlane::fakes {

class DriveModel {
 public:
  void put(DriveItem item);  // replaces an item of the same id in place
  // The same, with the item's md5Checksum set once `md5` is ready.
  void put(DriveItem item, std::shared_future<std::string> md5);
  std::optional<DriveItem> find(const std::string& id) const;
  // The item as it is now, without an MD5 that is still on the way.
  std::optional<DriveItem> find_now(const std::string& id) const;
  std::vector<DriveItem> all() const;
  std::vector<DriveItem> select(const std::function<bool(const DriveItem&)>& keep) const;
  // Runs `change` on the item under the lock; the changed item, or nullopt when there is none.
  std::optional<DriveItem> update(const std::string& id, const std::function<void(DriveItem&)>& change);
  // Removes the item and what lies only below it; false when there is no such item.
  bool remove(const std::string& id);
  void remove_trashed();

  std::string next_item_id();        // "fake-item-<n>"
  std::string next_permission_id();  // "perm-<n>"

  void put_shared_drive(SharedDrive drive);
  std::vector<SharedDrive> shared_drives() const;

  void set_max_page_size(std::size_t items);
  std::size_t max_page_size() const;

 private:
  void remove_with_descendants(std::set<std::string> doomed);         // mu_ held
  void settle() const;                                                // mu_ held: waits for pending MD5s
  std::optional<DriveItem> find_locked(const std::string& id) const;  // mu_ held

  mutable std::mutex mu_;
  mutable std::vector<DriveItem> items_;
  mutable std::map<std::string, std::shared_future<std::string>> pending_md5_;  // by item id
  std::vector<SharedDrive> drives_;
  std::uint64_t item_count_ = 0;
  std::uint64_t permission_count_ = 0;
  std::size_t max_page_size_ = 1000;
};

}  // namespace zephlane::fakes
