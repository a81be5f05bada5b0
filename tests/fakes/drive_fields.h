// Partial responses: a `fields` selector such as "nextPageToken,files(id,name)" or "files/id"
// names the keys of an answer to send; "*" stands for every key at its level. Internal to the fake.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephlane::fakes {

class FieldSelection {
 public:
  // nullopt when the selector is malformed (an empty name, unbalanced parentheses...).
  static std::optional<FieldSelection> parse(const std::string& text);
  // `full` with only the selected keys; selections below an array apply to each element.
  nlohmann::json apply(const nlohmann::json& full) const;

 private:
  struct Entry;
  bool parse_list(const std::string& text, std::size_t& pos);
  FieldSelection& child(const std::string& key);

  bool all_ = false;
  std::vector<Entry> entries_;
};

struct FieldSelection::Entry {
  std::string key;
  FieldSelection below;
};

}  // namespace zephlane::fakes
