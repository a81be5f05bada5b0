// Minisign verification of update packages: nothing is installed unless its signature checks
// out against the public key compiled into the application. The configuration carries the key as
// the base64 text of the whole minisign public-key file, the release manifest carries a package's
// signature as the base64 text of the whole .minisig file.
//
//   const MinisignPublicKey key = parse_minisign_public_key(config_key_text);  // throws AppError
//   verify_minisign_file(key, manifest_signature_text, downloaded_package);    // throws AppError
//
// Both signature forms are accepted: prehashed ("ED", the package is streamed through BLAKE2b-512)
// and legacy ("Ed", the package itself is signed, so it is read whole and must stay under
// kMinisignLegacyMaxBytes).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zephlane {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> ed25519{};
};

inline constexpr std::uint64_t kMinisignLegacyMaxBytes = std::uint64_t{1} << 30;

// Throws AppError InvalidInput "Khóa công khai cập nhật không hợp lệ" when the text is not a
// minisign Ed25519 public-key file in base64.
MinisignPublicKey parse_minisign_public_key(std::string_view base64_of_key_file);

// Returns only when `package` carries a good signature by `key` with an untampered trusted
// comment. Otherwise throws AppError InvalidInput whose text says why: "Chữ ký gói cập nhật không
// đúng định dạng", "Gói cập nhật được ký bằng khóa khác" (checked before the package is read),
// "Chữ ký gói cập nhật không hợp lệ", "Chú thích tin cậy của gói cập nhật không hợp lệ", or "Gói
// cập nhật quá lớn để kiểm tra chữ ký kiểu cũ" (legacy form over the cap); AppError Io when the
// package cannot be read.
void verify_minisign_file(const MinisignPublicKey& key, std::string_view base64_of_minisig_file,
                          const std::filesystem::path& package);

}  // namespace zephlane
