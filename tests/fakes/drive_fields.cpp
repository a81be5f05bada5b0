/*
 * Parses a Drive `fields` selector into a tree of FieldSelection nodes and applies that tree to a
 * JSON answer. parse_list walks the text recursively, going one level deeper at each parenthesis.
 * A path such as a/b/c becomes nested children, and a leaf without parentheses is marked all_, so
 * its whole value is kept. apply copies only the keys named at each level, and an array is handled
 * element by element.
 */
#include "fakes/drive_fields.h"

#include <cctype>

namespace zephlane::fakes {
namespace {

void skip_spaces(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

// Accepts letters, digits and underscores only. It returns "" when no such character is at pos,
// and callers treat that as malformed.
std::string read_name(const std::string& text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
    ++pos;
  return text.substr(start, pos - start);
}

}  // namespace

std::optional<FieldSelection> FieldSelection::parse(const std::string& text) {
  FieldSelection selection;
  std::size_t pos = 0;
  // A stray ')' ends parse_list early; the position check catches the text left after it.
  if (!selection.parse_list(text, pos) || pos != text.size()) return std::nullopt;
  return selection;
}

// A repeated key reuses its entry, so "files(id),files(name)" merges into one child that selects
// both.
FieldSelection& FieldSelection::child(const std::string& key) {
  for (auto& entry : entries_) {
    if (entry.key == key) return entry.below;
  }
  entries_.push_back({key, {}});
  return entries_.back().below;
}

// One comma-separated list, up to a closing parenthesis or the end, which it leaves to the caller.
bool FieldSelection::parse_list(const std::string& text, std::size_t& pos) {
  for (;;) {
    skip_spaces(text, pos);
    if (pos < text.size() && text[pos] == '*') {
      all_ = true;
      ++pos;
    } else {
      std::string name = read_name(text, pos);
      if (name.empty()) return false;
      FieldSelection* target = &child(name);
      while (pos < text.size() && text[pos] == '/') {
        name = read_name(text, ++pos);
        if (name.empty()) return false;
        target = &target->child(name);
      }
      skip_spaces(text, pos);
      if (pos < text.size() && text[pos] == '(') {
        // The nested list must be closed by ')'. The recursive call stops at that ')' without
        // consuming it, so it is checked and skipped here.
        if (!target->parse_list(text, ++pos) || pos >= text.size() || text[pos] != ')') return false;
        ++pos;
      } else {
        target->all_ = true;
      }
    }
    skip_spaces(text, pos);
    if (pos == text.size() || text[pos] == ')') return true;
    if (text[pos] != ',') return false;
    ++pos;
  }
}

nlohmann::json FieldSelection::apply(const nlohmann::json& full) const {
  if (all_) return full;
  if (full.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : full) out.push_back(apply(element));
    return out;
  }
  // Scalars reached by a selection are kept unchanged.
  if (!full.is_object()) return full;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& entry : entries_) {
    if (auto it = full.find(entry.key); it != full.end()) out[entry.key] = entry.below.apply(*it);
  }
  return out;
}

}  // namespace zephlane::fakes
