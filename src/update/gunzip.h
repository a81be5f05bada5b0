// Unpacking an update package: the package is the gzip of the new executable. Everything is
// checked as it streams (header, deflate data, CRC-32 and length of each member), and the output
// is capped, so a damaged or hostile package fails instead of filling the disk.
//
//   gunzip(package_fd, kPackageOutputCap, [&](std::string_view bytes) { out.write(bytes); });
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zephlane {

// What a package that does not unpack fails with (AppError Io).
inline constexpr const char* kDamagedPackageText = "Gói cập nhật bị hỏng";

// Reads gzip data from `fd` to its end and hands the unpacked bytes to `sink` in pieces;
// answers how many there were. Concatenated members are read as one stream, as gzip does.
// Throws AppError Io kDamagedPackageText for anything that is not complete gzip data (nothing at
// all, a bad header, corrupt data, a wrong checksum, a cut-off end, trailing bytes that do not
// start a member) and when the output would pass `max_output` bytes; AppError Io for a read
// error; whatever `sink` throws.
std::uint64_t gunzip(int fd, std::uint64_t max_output, const std::function<void(std::string_view)>& sink);

}  // namespace zephlane
