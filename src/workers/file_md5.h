// The MD5 of a file's content as Drive reports it: 32 lower-case hexadecimal digits. Read in
// pieces of at most 1 MiB, so hashing a large file needs little memory.
//
//   if (!same_md5(file_md5_hex(path), expected)) ...
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace zephlane {

// Throws AppError Io when the file cannot be opened or read, Cancelled when `stop` is requested
// (checked before every read).
std::string file_md5_hex(const std::string& path, std::stop_token stop = {});

// Equal ignoring ASCII case.
bool same_md5(std::string_view a, std::string_view b);

}  // namespace zephlane
