#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/file_reader.h"

namespace zephlane {
namespace {

constexpr const char* kBadKey = "Khóa công khai cập nhật không hợp lệ";
constexpr const char* kBadFormat = "Chữ ký gói cập nhật không đúng định dạng";
constexpr const char* kOtherKey = "Gói cập nhật được ký bằng khóa khác";
constexpr const char* kBadSignature = "Chữ ký gói cập nhật không hợp lệ";
constexpr const char* kBadTrustedComment = "Chú thích tin cậy của gói cập nhật không hợp lệ";
constexpr const char* kTooLargeForLegacy = "Gói cập nhật quá lớn để kiểm tra chữ ký kiểu cũ";

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A real key file is 152 characters of base64, a signature file a few hundred; anything far
// larger is not one and is refused before decoding.
constexpr std::size_t kMaxOuterBase64 = 64 * 1024;
// Large enough that the per-read cost vanishes, small enough to stay in the cache BLAKE2b reads.
constexpr std::size_t kHashChunk = 256 * 1024;
constexpr std::size_t kLegacyReadChunk = 8 * 1024 * 1024;

using SignatureBytes = std::array<unsigned char, crypto_sign_BYTES>;

struct MinisigFile {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  SignatureBytes signature{};
  std::string trusted_comment;
  SignatureBytes global_signature{};
};

void ensure_sodium() {
  // sodium_init is itself safe to call from several threads; the static keeps it to one call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw AppError::io("libsodium could not be initialised");
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Exactly `out.size()` bytes of padded standard base64, or nothing.
bool decode_exact(std::string_view text, std::span<unsigned char> out) {
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  return length == out.size();
}

// The file text a configuration or manifest value carries; surrounding white space is forgiven,
// as these values pass through JSON and hand editing.
std::optional<std::string> decode_file_text(std::string_view base64) {
  base64 = trim_ascii_space(base64);
  if (base64.empty() || base64.size() > kMaxOuterBase64) return std::nullopt;
  std::string bytes(base64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                        base64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// Lines without their "\n" or "\r\n"; one line break at the very end is not a further line.
std::vector<std::string_view> lines_of(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

MinisigFile parse_minisig(std::string_view base64_of_minisig_file) {
  const auto text = decode_file_text(base64_of_minisig_file);
  if (!text) throw AppError::invalid_input(kBadFormat);
  const auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    throw AppError::invalid_input(kBadFormat);
  }
  // Algorithm (2) || key id (8) || signature (64).
  std::array<unsigned char, 2 + 8 + crypto_sign_BYTES> packed{};
  MinisigFile sig;
  if (!decode_exact(lines[1], packed) || !decode_exact(lines[3], sig.global_signature)) {
    throw AppError::invalid_input(kBadFormat);
  }
  if (packed[0] == 'E' && packed[1] == 'D') {
    sig.prehashed = true;
  } else if (!(packed[0] == 'E' && packed[1] == 'd')) {
    throw AppError::invalid_input(kBadFormat);
  }
  std::copy_n(packed.begin() + 2, sig.key_id.size(), sig.key_id.begin());
  std::copy_n(packed.begin() + 2 + sig.key_id.size(), sig.signature.size(), sig.signature.begin());
  sig.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  return sig;
}

bool verify(const SignatureBytes& signature, const unsigned char* message, std::size_t length,
            const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.ed25519.data()) == 0;
}

// BLAKE2b-512 of the file, read in pieces: packages can be far larger than is worth holding.
std::array<unsigned char, crypto_generichash_BYTES_MAX> blake2b_of_file(const std::filesystem::path& path) {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  FileReader file(path.string());
  const auto buffer = std::make_unique_for_overwrite<char[]>(kHashChunk);
  while (true) {
    const std::size_t got = file.read_full({buffer.get(), kHashChunk});
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.get()), got);
    if (got < kHashChunk) break;
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// The legacy form signs the bytes themselves, so they have to be in memory at once.
std::string whole_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw AppError::io(error);
  if (size > kMinisignLegacyMaxBytes) throw AppError::invalid_input(kTooLargeForLegacy);
  FileReader file(path.string());
  std::string data;
  data.reserve(size + kLegacyReadChunk);
  while (true) {
    const std::size_t old = data.size();
    data.resize(old + kLegacyReadChunk);
    const std::size_t got = file.read_full({data.data() + old, kLegacyReadChunk});
    data.resize(old + got);
    // The file may have grown since its size was taken.
    if (data.size() > kMinisignLegacyMaxBytes) throw AppError::invalid_input(kTooLargeForLegacy);
    if (got < kLegacyReadChunk) break;
  }
  return data;
}

}  // namespace

MinisignPublicKey parse_minisign_public_key(std::string_view base64_of_key_file) {
  ensure_sodium();
  const auto text = decode_file_text(base64_of_key_file);
  if (!text) throw AppError::invalid_input(kBadKey);
  const auto lines = lines_of(*text);
  // Algorithm (2) || key id (8) || Ed25519 public key (32).
  std::array<unsigned char, 2 + 8 + crypto_sign_PUBLICKEYBYTES> packed{};
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix) || !decode_exact(lines[1], packed) ||
      packed[0] != 'E' || packed[1] != 'd') {
    throw AppError::invalid_input(kBadKey);
  }
  MinisignPublicKey key;
  std::copy_n(packed.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(packed.begin() + 2 + key.key_id.size(), key.ed25519.size(), key.ed25519.begin());
  return key;
}

void verify_minisign_file(const MinisignPublicKey& key, std::string_view base64_of_minisig_file,
                          const std::filesystem::path& package) {
  ensure_sodium();
  const MinisigFile sig = parse_minisig(base64_of_minisig_file);
  // Before any reading: a package signed by someone else is refused for that reason, not as a
  // bad signature.
  if (sig.key_id != key.key_id) throw AppError::invalid_input(kOtherKey);

  bool good = false;
  if (sig.prehashed) {
    const auto digest = blake2b_of_file(package);
    good = verify(sig.signature, digest.data(), digest.size(), key);
  } else {
    const std::string data = whole_file(package);
    good = verify(sig.signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key);
  }
  if (!good) throw AppError::invalid_input(kBadSignature);

  // The trusted comment is bound to this very signature: signature bytes || comment text.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (!verify(sig.global_signature, reinterpret_cast<const unsigned char*>(signed_comment.data()),
              signed_comment.size(), key)) {
    throw AppError::invalid_input(kBadTrustedComment);
  }
}

}  // namespace zephlane
