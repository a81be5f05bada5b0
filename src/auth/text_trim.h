// Trimming of user-given texts (e-mails, OAuth client values): Unicode white space at both
// ends goes, everything inside stays.
#pragma once

#include <string>
#include <string_view>

namespace zephlane::auth {

bool is_unicode_white_space(char32_t c);
std::string trim_white_space(std::string_view text);

}  // namespace zephlane::auth
