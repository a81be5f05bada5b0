/*
 * Validates the trimmed name, joins it to the trimmed parent, creates that one folder with mkdir,
 * and builds the pane's entry from its stat.
 */
#include "local/create_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/error.h"
#include "core/local_paths.h"
#include "core/utf8.h"
#include "local/file_names.h"
#include "platform/paths.h"

namespace zephlane {

LocalEntry create_local_folder(std::string_view parent_path, std::string_view name) {
  std::string folder_name = trim_unicode_space(name);
  if (is_invalid_file_name(folder_name))
    throw AppError::invalid_input(std::string(kInvalidFolderNameMessage));
  const std::string path = join_local_path(trim_unicode_space(parent_path), folder_name);
  platform::require_no_nul(path);
  // mkdir fails with EEXIST on an existing name and creates no parents; the umask narrows the
  // mode.
  if (::mkdir(path.c_str(), 0777) != 0) throw AppError::io_errno(errno);
  struct stat st {};
  // The folder exists now; a failing status only costs the answer its time.
  const auto modified = ::stat(path.c_str(), &st) == 0 ? modified_ms(st.st_mtim) : std::nullopt;
  LocalEntry created{std::move(folder_name), {}, 0, modified, true};
  set_local_path(created, path);
  return created;
}

}  // namespace zephlane
