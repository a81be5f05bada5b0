// Reading the release manifest: the running platform's entry, and a clear text for each way a
// manifest can be unusable.
#include "update/release_manifest.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace zephlane {
namespace {

// A manifest with two platforms; only the entry named by the second argument becomes `package`, so
// the x86_64 URL and signature are expected below and the aarch64 ones are ignored.
TEST(ReleaseManifestTest, ReadsThePlatformsEntry) {
  ReleaseManifest m = parse_release_manifest(R"({
    "version": "0.3.0", "notes": "feat: nhanh hơn\n- sửa lỗi", "pub_date": "2026-12-01T08:00:00Z",
    "platforms": {
      "linux-aarch64": {"url": "https://u.example/arm.gz", "signature": "c2lnLWFybQ=="},
      "linux-x86_64": {"url": "https://u.example/x64.gz", "signature": "c2lnLXg2NA=="}}})",
                                             "linux-x86_64");
  EXPECT_EQ(m.version, "0.3.0");
  // `parsed_version` must equal what SemanticVersion::parse gives for the same text, so callers
  // can compare releases without parsing the string again.
  EXPECT_EQ(m.parsed_version, *SemanticVersion::parse("0.3.0"));
  EXPECT_EQ(m.notes, "feat: nhanh hơn\n- sửa lỗi");
  EXPECT_EQ(m.pub_date, "2026-12-01T08:00:00Z");
  ASSERT_TRUE(m.package);
  EXPECT_EQ(m.package->url, "https://u.example/x64.gz");
  EXPECT_EQ(m.package->signature, "c2lnLXg2NA==");
  // Comparing addresses checks that require_package hands back a reference to the package already
  // held in the manifest, not a copy.
  EXPECT_EQ(&require_package(m, "linux-x86_64"), &*m.package);

  // Notes and date may be absent or null.
  ReleaseManifest bare = parse_release_manifest(
      R"({"version":"1.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})",
      "linux-x86_64");
  // A JSON null for `notes` reads the same as an absent `pub_date`: an empty optional rather than
  // an error.
  EXPECT_FALSE(bare.notes);
  EXPECT_FALSE(bare.pub_date);

  // No entry for this platform is read as such; only an update that needs it refuses it.
  ReleaseManifest elsewhere = parse_release_manifest(
      R"({"version":"0.3.0","platforms":{"linux-aarch64":{"url":"https://u/p","signature":"s"}}})",
      "linux-x86_64");
  // Parsing succeeds without an entry for this platform; the lack shows only as an empty `package`
  // until require_package is called.
  EXPECT_FALSE(elsewhere.package);
  try {
    require_package(elsewhere, "linux-x86_64");
    ADD_FAILURE() << "a package";
  } catch (const AppError& e) {
    EXPECT_EQ(e.payload(), "Bản phát hành 0.3.0 không có gói cho linux-x86_64");
  }
}

TEST(ReleaseManifestTest, AnUnusableManifestIsAnErrorThatSaysWhy) {
  const std::string entry = R"("linux-x86_64":{"url":"https://u/p","signature":"s"})";
  struct Case {
    std::string text;
    std::string says;
  };
  // Each case is checked by substring, so the payload only has to contain the phrase naming the
  // fault. The last case repeats `version`, and a duplicated key gets the same message as text
  // that is not JSON at all.
  const Case cases[] = {
      {"<html>502</html>", "Tệp mô tả bản phát hành không hợp lệ"},
      {"[]", "không phải là một đối tượng JSON"},
      {R"({"platforms":{)" + entry + "}}", "thiếu `version`"},
      {R"({"version":"0.3","platforms":{)" + entry + "}}", "phiên bản \"0.3\" không đúng dạng"},
      {R"({"version":"0.3.0"})", "thiếu `platforms`"},
      {R"({"version":"0.3.0","notes":5,"platforms":{)" + entry + "}}", "`notes` không phải là chuỗi"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://u/p"}}})", "thiếu `signature`"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"","signature":"s"}}})", "thiếu `url`"},
      {R"({"version":"0.3.0","version":"0.4.0","platforms":{)" + entry + "}}",
       "Tệp mô tả bản phát hành không hợp lệ"},
  };
  for (const Case& c : cases) {
    try {
      parse_release_manifest(c.text, "linux-x86_64");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const AppError& e) {
      EXPECT_NE(e.payload().find(c.says), std::string::npos) << e.payload() << "\n for " << c.text;
    }
  }
}

}  // namespace
}  // namespace zephlane
