// Releases as the update host serves them, made at test time: a minisign key pair and
// signatures from the real minisign tool, gzip packages and manifests.
//
//   ReleaseKey key = make_release_key(dir, "release");
//   std::string package = gzip_bytes("#!/bin/sh\n");
//   fake.serve_static("/latest.json", release_manifest("0.3.0", url, sign_release(dir, key, package)), ...);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zephlane::testing {

struct ReleaseKey {
  std::filesystem::path pub, sec;
};

bool minisign_available();
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string decode_base64(const std::string& base64);
std::string gzip_bytes(std::string_view bytes);
// A program for this machine that does `behaviour` when the updater probes it (the modes are told
// in tests/update/child/probe_stand_in.c), followed by `payload`, which its loader never reads.
std::string probe_stand_in(std::string_view behaviour, std::string_view payload = {});
// A program an update's install takes: one that runs here as release 0.3.0, then `payload`.
std::string program_for_this_machine(std::string_view payload);

// A key pair without a password, in `dir`.
ReleaseKey make_release_key(const std::filesystem::path& dir, const std::string& name);
// The base64 of the key's whole public-key file, as the app's build setting holds it.
std::string release_public_key(const ReleaseKey& key);
// The base64 of the whole .minisig file for `bytes`, prehashed or (legacy) not.
std::string sign_release(const std::filesystem::path& dir, const ReleaseKey& key, std::string_view bytes,
                         bool legacy = false, const std::string& trusted_comment = "zephlane 0.3.0");
// A manifest with notes, a date and one platform's entry.
std::string release_manifest(const std::string& version, const std::string& url, const std::string& signature,
                             const std::string& platform = "linux-x86_64");

}  // namespace zephlane::testing
