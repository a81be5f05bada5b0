/*
 * Parses the update endpoint's JSON manifest into a ReleaseManifest. Every parse failure, missing
 * field or wrong type becomes an AppError invalid input that names the reason. The version must
 * parse as a semantic version. The "platforms" object must exist, but only the requested
 * platform's entry is read, and a missing or null entry leaves `package` empty for require_package
 * to reject later.
 */
#include "update/release_manifest.h"

#include "core/error.h"
#include "core/json_read.h"

namespace zephlane {
namespace {

[[noreturn]] void malformed(const std::string& why) {
  throw AppError::invalid_input("Tệp mô tả bản phát hành không hợp lệ (" + why + ")");
}

// A missing key and a JSON null both count as absent. Any other value that is not a string is
// malformed rather than ignored.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) malformed("`" + std::string(key) + "` không phải là chuỗi");
  return it->get<std::string>();
}

std::string required_text(const Json& object, const char* key) {
  auto text = optional_text(object, key);
  // An empty string counts as missing, so `"version": ""` fails here before the semantic-version
  // parse.
  if (!text || text->empty()) malformed("thiếu `" + std::string(key) + "`");
  return *text;
}

}  // namespace

// Chosen at compile time: any target other than aarch64 reports the x86_64 key.
std::string_view running_platform() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

ReleaseManifest parse_release_manifest(std::string_view text, std::string_view platform) {
  Json manifest;
  try {
    // Any exception from the strict parser is turned into a malformed-manifest error that carries
    // its message.
    manifest = json::parse_strict(text);
  } catch (const std::exception& e) {
    malformed(e.what());
  }
  if (!manifest.is_object()) malformed("không phải là một đối tượng JSON");
  ReleaseManifest out;
  out.version = required_text(manifest, "version");
  auto version = SemanticVersion::parse(out.version);
  if (!version) malformed("phiên bản \"" + out.version + "\" không đúng dạng");
  out.parsed_version = *version;
  out.notes = optional_text(manifest, "notes");
  out.pub_date = optional_text(manifest, "pub_date");

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) malformed("thiếu `platforms`");
  // Entries for other platforms are never inspected, so a broken entry elsewhere does not fail
  // this parse.
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || entry->is_null()) return out;
  if (!entry->is_object()) malformed("mục `" + std::string(platform) + "` không phải là đối tượng");
  out.package = ReleasePackage{required_text(*entry, "url"), required_text(*entry, "signature")};
  return out;
}

const ReleasePackage& require_package(const ReleaseManifest& manifest, std::string_view platform) {
  if (!manifest.package) {
    throw AppError::invalid_input("Bản phát hành " + manifest.version + " không có gói cho " +
                                  std::string(platform));
  }
  return *manifest.package;
}

}  // namespace zephlane
