// The local path rules and the zip entry names: the first line is a folder (the walk's chosen
// folder, a new folder's parent), the rest a path below it and a typed name. What the page sees
// must hold: an entry name is relative, UTF-8 and made of plain names only; a parent is the path
// less its last component; a valid name joined to a folder is that path's last name; a valid
// archive name stays one plain file name ending in ".zip".
#include <cstdint>
#include <string>
#include <vector>

#include "core/local_paths.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "local/archive_path.h"
#include "local/file_names.h"
#include "local/zip_entry_names.h"

using namespace zephlane;

namespace {

void check_entry_name(const std::string& name) {
  if (!is_valid_utf8(name)) fuzzing::fail("entry name not UTF-8");
  if (name.empty() || name.front() == '/') fuzzing::fail("entry name empty or absolute: " + name);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part = std::string_view(name).substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      fuzzing::fail("entry name with a non-name part: " + name);
    start = end + 1;
  }
}

void check_parent(std::string_view path) {
  const auto parent = lexical_parent(path);
  if (!parent) return;
  if (!path.starts_with(*parent) || parent->size() >= path.size()) fuzzing::fail("parent not a prefix");
  std::vector<std::string_view> expected = path_components(path);
  expected.pop_back();
  if (path_components(*parent) != expected) fuzzing::fail("parent is not the path less its last part");
}

void check_typed_name(std::string_view folder, std::string_view typed) {
  const std::string name = trim_unicode_space(typed);
  if (is_invalid_file_name(name)) return;
  if (last_path_name(join_local_path(folder, name)) != std::optional<std::string_view>(name)) {
    fuzzing::fail("a valid name joined to a folder is not its last name: " + name);
  }
  const std::string archive = archive_file_name(name);
  if (is_invalid_file_name(archive) || archive.find('/') != std::string::npos ||
      ascii_lower(archive.substr(archive.size() - 4)) != ".zip") {
    fuzzing::fail("archive name not a plain .zip name: " + archive);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  const std::string_view folder = in.line();
  const std::string_view path = in.line();
  const std::string_view typed = in.rest();

  if (const auto name = walked_entry_name(walk_base(folder), path)) check_entry_name(*name);
  if (const auto name = walked_entry_name(walk_base(folder), folder)) check_entry_name(*name);
  const std::string direct = direct_file_entry_name(path);
  if (direct != "file") check_entry_name(direct);
  if (direct.find('/') != std::string::npos) fuzzing::fail("direct entry name with a separator");

  check_parent(folder);
  check_parent(path);
  if (const auto last = last_path_name(path); last && !is_plain_name(*last))
    fuzzing::fail("last name not plain");
  check_typed_name(folder, typed);
  return 0;
}
