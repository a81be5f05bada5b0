// The one rule for names the user types for things on the local disk: new folders and archive
// names. Callers pass the name already trimmed; the rule never looks at the disk.
#pragma once

#include <string_view>

namespace zephlane {

// True for a name that must be refused: empty, "." or "..", ending with ".", or holding a
// control character (U+0000..U+001F, U+007F..U+009F) or one of " * / : < > ? \ |.
bool is_invalid_file_name(std::string_view name);

}  // namespace zephlane
