/*
 * Keeps served pages by path under one mutex; a later put at the same path replaces the earlier
 * page.
 */
#include "fakes/fake_state.h"

namespace zephlane::fakes {

void StaticPages::put(const std::string& path, std::string body, std::string content_type) {
  Page page{std::make_shared<const std::string>(std::move(body)), std::move(content_type)};
  std::lock_guard lock(mu_);
  pages_[path] = std::move(page);
}

std::optional<StaticPages::Page> StaticPages::find(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = pages_.find(path);
  if (it == pages_.end()) return std::nullopt;
  // The returned copy shares the body string through its pointer.
  return it->second;
}

}  // namespace zephlane::fakes
