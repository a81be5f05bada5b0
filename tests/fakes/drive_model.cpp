/*
 * Holds the fake's Drive items and shared drives in vectors guarded by a single mutex. Each public
 * method takes the lock itself, and the private helpers expect it to be held already. Methods that
 * read or change items first call settle. settle waits for each MD5 queued by the two-argument put
 * and writes it into its item. Removal cascades down through parents in remove_with_descendants,
 * and item and permission ids come from counters that only increase.
 */
#include "fakes/drive_model.h"

#include <algorithm>

namespace zephlane::fakes {

void DriveModel::put(DriveItem item) {
  std::lock_guard lock(mu_);
  settle();
  auto it = std::find_if(items_.begin(), items_.end(), [&](const DriveItem& i) { return i.id == item.id; });
  if (it != items_.end()) {
    *it = std::move(item);
  } else {
    items_.push_back(std::move(item));
  }
}

void DriveModel::put(DriveItem item, std::shared_future<std::string> md5) {
  const std::string id = item.id;
  // The item is stored by the one-argument put, which takes and releases the lock. The MD5 is
  // queued afterwards under a second lock.
  put(std::move(item));
  std::lock_guard lock(mu_);
  pending_md5_[id] = std::move(md5);
}

std::optional<DriveItem> DriveModel::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  settle();
  return find_locked(id);
}

// Skips settle, so it never blocks on a hash and shows md5_checksum as it stood before.
std::optional<DriveItem> DriveModel::find_now(const std::string& id) const {
  std::lock_guard lock(mu_);
  return find_locked(id);
}

std::optional<DriveItem> DriveModel::find_locked(const std::string& id) const {
  for (const auto& item : items_) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

std::vector<DriveItem> DriveModel::all() const {
  std::lock_guard lock(mu_);
  settle();
  return items_;
}

std::vector<DriveItem> DriveModel::select(const std::function<bool(const DriveItem&)>& keep) const {
  std::lock_guard lock(mu_);
  settle();
  std::vector<DriveItem> out;
  for (const auto& item : items_) {
    if (keep(item)) out.push_back(item);
  }
  return out;
}

std::optional<DriveItem> DriveModel::update(const std::string& id,
                                            const std::function<void(DriveItem&)>& change) {
  std::lock_guard lock(mu_);
  settle();
  for (auto& item : items_) {
    if (item.id != id) continue;
    // `change` runs while the non-recursive mutex is held, so it must not call back into this
    // model.
    change(item);
    return item;
  }
  return std::nullopt;
}

bool DriveModel::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  settle();
  if (std::none_of(items_.begin(), items_.end(), [&](const DriveItem& i) { return i.id == id; }))
    return false;
  remove_with_descendants({id});
  return true;
}

void DriveModel::remove_trashed() {
  std::lock_guard lock(mu_);
  settle();
  std::set<std::string> doomed;
  for (const auto& item : items_) {
    if (item.trashed) doomed.insert(item.id);
  }
  remove_with_descendants(std::move(doomed));
}

void DriveModel::settle() const {
  for (auto& [id, md5] : pending_md5_) {
    std::optional<std::string> value;
    try {
      // Blocks until the hash is ready.
      value = md5.get();
    } catch (const std::future_error&) {  // the fake stopped before the hash was done
    }
    for (auto& item : items_) {
      // When the hash was never produced, the checksum is set to nullopt.
      if (item.id == id) item.md5_checksum = value;
    }
  }
  // Each future is used once; later reads skip the wait.
  pending_md5_.clear();
}

void DriveModel::remove_with_descendants(std::set<std::string> doomed) {
  // An item goes when every parent it has goes; one with another parent left stays there.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& item : items_) {
      // An item with no parents is never taken by the cascade, only when it is named directly.
      if (doomed.count(item.id) || item.parents.empty()) continue;
      if (std::all_of(item.parents.begin(), item.parents.end(),
                      [&](const std::string& p) { return doomed.count(p) > 0; })) {
        doomed.insert(item.id);
        grew = true;
      }
    }
  }
  std::erase_if(items_, [&](const DriveItem& i) { return doomed.count(i.id) > 0; });
  for (auto& item : items_) {
    // Surviving items lose their links to removed parents: an item in both A and D keeps only D
    // when A goes.
    std::erase_if(item.parents, [&](const std::string& p) { return doomed.count(p) > 0; });
  }
}

std::string DriveModel::next_item_id() {
  std::lock_guard lock(mu_);
  // The counter is pre-incremented, so the first id is fake-item-1.
  return "fake-item-" + std::to_string(++item_count_);
}

std::string DriveModel::next_permission_id() {
  std::lock_guard lock(mu_);
  return "perm-" + std::to_string(++permission_count_);
}

void DriveModel::put_shared_drive(SharedDrive drive) {
  std::lock_guard lock(mu_);
  auto it =
      std::find_if(drives_.begin(), drives_.end(), [&](const SharedDrive& d) { return d.id == drive.id; });
  if (it != drives_.end()) {
    *it = std::move(drive);
  } else {
    drives_.push_back(std::move(drive));
  }
}

std::vector<SharedDrive> DriveModel::shared_drives() const {
  std::lock_guard lock(mu_);
  return drives_;
}

void DriveModel::set_max_page_size(std::size_t items) {
  std::lock_guard lock(mu_);
  // Zero is raised to 1, so a page always has room for at least one item.
  max_page_size_ = std::max<std::size_t>(items, 1);
}

std::size_t DriveModel::max_page_size() const {
  std::lock_guard lock(mu_);
  return max_page_size_;
}

}  // namespace zephlane::fakes
