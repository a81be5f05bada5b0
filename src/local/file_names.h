// The one rule for names the user types for something on the local disk: a new local folder
// and the name of a zip archive. Callers pass the name already trimmed; the rule never looks at
// the disk, and a name too long for the file system fails later, when the file system says so.
//
//   if (is_invalid_file_name(trim_unicode_space(typed))) throw AppError::invalid_input(...);
#pragma once

#include <string_view>

namespace zephlane {

// True for the empty name, "." and "..", a name ending in ".", and a name holding a control
// character (below U+0020 or U+007F-U+009F) or one of " * / : < > ? \ |.
bool is_invalid_file_name(std::string_view name);

}  // namespace zephlane
