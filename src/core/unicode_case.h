// Lower-casing of UTF-8 text with Unicode's full mapping and no locale: the same result under
// every LC_CTYPE (no Turkish dotless i, no Lithuanian rules), with the final-sigma context.
// Local names sort by it and stored account names are built with it.
#pragma once

#include <string>
#include <string_view>

namespace zephlane {

// The full Unicode lower-case mapping of UTF-8 text (invalid bytes read as U+FFFD); one letter
// may become several.
std::string unicode_lowercase(std::string_view text);

}  // namespace zephlane
