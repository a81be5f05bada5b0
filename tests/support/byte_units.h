// The byte units test data is sized in.
#pragma once

#include <cstdint>

namespace zephlane::testing {

inline constexpr std::uint64_t KiB = 1024;
inline constexpr std::uint64_t MiB = 1024 * KiB;

}  // namespace zephlane::testing
