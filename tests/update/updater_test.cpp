// The updater end to end against a local HTTPS update host (the fake server's static pages):
// the manifest, the download with its progress, the signature check with keys and signatures
// made here by the real minisign tool, and the install over an "executable" in a temporary
// folder. Every refused package leaves that executable byte for byte as it was.
#include "update/updater.h"

#include <elf.h>
#include <sodium.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/base64.h"
#include "core/error.h"
#include "fakes/fake_google.h"
#include "support/scoped_env.h"
#include "support/signed_release.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "update/update_client.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;

// The executable's bytes before any update; expect_untouched compares the file against this after
// each refusal.
constexpr const char* kOld = "#!/bin/sh\necho 0.2.1\n";
// Used both as the route the fake serves the package on and as the route that faults and redirects
// are pushed for.
constexpr const char* kPackagePath = "/pkg/zephlane-0.3.0.gz";

using testing::decode_base64;
using testing::gzip_bytes;
using testing::read_bytes;
using testing::release_manifest;
using testing::ReleaseKey;
using testing::sign_release;
using testing::write_bytes;

// Each test gets a fresh temporary folder holding a release key pair and a bin folder with the old
// executable, and a fake HTTPS host.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys and signatures are made with the minisign tool, so without it nothing here can be set
    // up.
    if (!testing::minisign_available()) GTEST_SKIP() << "minisign is not installed";
    // Points certificate lookup at the test CA so the update client accepts the fake host's HTTPS
    // certificate.
    env_.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
    keys_ = dir_.path() / "keys";
    fs::create_directories(keys_);
    key_ = testing::make_release_key(keys_, "release");
    install_dir_ = dir_.path() / "bin";
    fs::create_directories(install_dir_);
    write_bytes(executable(), kOld);
    // Mode 0755 is set here so the install can be checked to keep the executable's permissions.
    fs::permissions(executable(), fs::perms(0755));
  }

  fs::path executable() const { return install_dir_ / "zephlane"; }

  // The default cap is 512 << 20 = 536,870,912 bytes; the cap case passes 16, below the 18 bytes
  // of header and trailer any gzip stream has.
  UpdaterConfig config(std::uint64_t max_package_bytes = 512ULL << 20) const {
    return UpdaterConfig{.endpoint = fake_.base_url() + "/updates/latest.json",
                         .public_key = testing::release_public_key(key_),
                         .current_version = "0.2.1",
                         .platform = "linux-x86_64",
                         .executable = executable(),
                         .max_package_bytes = max_package_bytes};
  }

  // Serves `package` with `signature` as release 0.3.0.
  void publish(const std::string& package, const std::string& signature) {
    // The manifest's package URL is on the fake's own base URL, so the download goes through the
    // same HTTPS host and can be faulted by route.
    fake_.serve_static("/updates/latest.json",
                       release_manifest("0.3.0", fake_.base_url() + kPackagePath, signature),
                       "application/json");
    fake_.serve_static(kPackagePath, package, "application/gzip");
  }

  // The folder holds the executable alone, with its old bytes.
  void expect_untouched() {
    EXPECT_EQ(read_bytes(executable()), kOld);
    std::vector<std::string> names;
    // Listing the folder catches any leftover temporary or backup file, not just a changed
    // executable.
    for (const auto& entry : fs::directory_iterator(install_dir_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"zephlane"});
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
  fakes::FakeGoogle fake_;
  fs::path keys_, install_dir_;
  ReleaseKey key_;
};

TEST_F(UpdaterTest, ASignedPackageInstallsInBothFormsWithItsProgress) {
  // A 300,000-byte patterned body: byte i is the low byte of (i * 7919) >> 3, so i = 1 gives 989,
  // stored as 0xDD.
  std::string body(300'000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 3);
  const std::string next = testing::program_for_this_machine(body);
  // Both signing forms are exercised; the executable is rewritten each round because the previous
  // round replaced it.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    write_bytes(executable(), kOld);
    const std::string package = gzip_bytes(next);
    publish(package, sign_release(keys_, key_, package, legacy));
    Updater updater(config(), build_update_client());

    std::optional<AvailableUpdate> update = updater.check();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "0.3.0");
    EXPECT_EQ(update->current_version, "0.2.1");
    EXPECT_EQ(update->notes, "feat: nhanh hơn");
    EXPECT_EQ(update->date, "2026-12-01T08:00:00Z");

    std::vector<UpdateProgress::Kind> kinds;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    updater.download_and_install(*update, [&](const UpdateProgress& p) {
      // A kind is recorded only when it differs from the last one, so the expected list means one
      // Started, any number of Chunk events, then one Finished.
      if (kinds.empty() || kinds.back() != p.kind) kinds.push_back(p.kind);
      if (p.kind == UpdateProgress::Kind::Started) total = p.total;
      // The bytes summed over all events must equal the gzip package's size, so progress counts
      // downloaded bytes, not unpacked ones.
      received += p.bytes;
    });
    EXPECT_EQ(kinds, (std::vector{UpdateProgress::Kind::Started, UpdateProgress::Kind::Chunk,
                                  UpdateProgress::Kind::Finished}));
    EXPECT_EQ(total, package.size());
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(read_bytes(executable()), next);
    EXPECT_EQ(fs::status(executable()).permissions() & fs::perms::all, fs::perms(0755));
    // The old executable is kept beside the new one as zephlane.previous; it is removed so the
    // next round starts from a folder with only the executable.
    EXPECT_EQ(read_bytes(install_dir_ / "zephlane.previous"), kOld);
    fs::remove(install_dir_ / "zephlane.previous");
  }
}

TEST_F(UpdaterTest, APackageThatDoesNotVerifyOrArriveWholeIsRefusedAndNothingChanges) {
  const std::string package = gzip_bytes("#!/bin/sh\necho 0.3.0\n");
  const std::string good = sign_release(keys_, key_, package, false);
  const ReleaseKey other = testing::make_release_key(keys_, "other");
  // Flipping the lowest bit of one byte is the smallest change that still makes the bytes differ.
  auto flip = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
  };
  // The base64 of a changed .minisig file: its text, and the bytes of its signature line.
  auto alter = [](const std::string& base64, const std::function<void(std::string&, std::string&)>& change) {
    std::string text = decode_base64(base64);
    std::string line2 = text.substr(text.find('\n') + 1);
    line2 = line2.substr(0, line2.find('\n'));
    std::string signature = decode_base64(line2);
    // `rest` begins just after the signature line, so it holds the newline and the trusted comment
    // lines that follow.
    std::string rest = text.substr(text.find(line2) + line2.size());
    change(signature, rest);
    return base64_encode(text.substr(0, text.find(line2)) + base64_encode(signature) + rest);
  };
  const std::string flipped_signature = alter(good, [](std::string& sig, std::string&) { sig[20] ^= 0x01; });
  const std::string other_comment = alter(good, [](std::string&, std::string& rest) {
    // 14 is the length of "zephlane 0.3.0"; only the comment text changes while its signature
    // stays, so the comment check fails with its own message.
    rest.replace(rest.find("zephlane 0.3.0"), 14, "zephlane 9.9.9");
  });

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::uint64_t cap;
    const char* says;
  };
  // Each case publishes something bad and names the message expected; only the cap case lowers the
  // limit.
  const Case cases[] = {
      {"a flipped byte in the package", [&] { publish(flip(package, package.size() / 2), good); },
       512ULL << 20, "Chữ ký gói cập nhật không hợp lệ"},
      {"a flipped byte in the signature", [&] { publish(package, flipped_signature); }, 512ULL << 20,
       "Chữ ký gói cập nhật không hợp lệ"},
      {"an altered trusted comment", [&] { publish(package, other_comment); }, 512ULL << 20,
       "Chú thích tin cậy của gói cập nhật không hợp lệ"},
      {"a signature by another key", [&] { publish(package, sign_release(keys_, other, package, false)); },
       512ULL << 20, "Gói cập nhật được ký bằng khóa khác"},
      {"a body over the cap", [&] { publish(package, good); }, 16, "Gói cập nhật vượt quá giới hạn"},
      {"a truncated body",
       [&] {
         publish(package, good);
         // The fake sends half the package and then stops, which the client reports as a network
         // error rather than a bad signature.
         fake_.push_fault(std::string("GET ") + kPackagePath, {.truncate_after = package.size() / 2});
       },
       512ULL << 20, "Lỗi mạng HTTP"},
      {"a missing package",
       [&] {
         publish(package, good);
         // The package route answers 404 with a body, and the error text must carry that status.
         fake_.push_fault(std::string("GET ") + kPackagePath, {.status = 404, .body = "không có"});
       },
       512ULL << 20, "trả lời mã 404"},
  };
  // A new Updater per case applies that case's cap; the check must still succeed because every
  // manifest here is valid, and only the install fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Updater updater(config(c.cap), build_update_client());
    std::optional<AvailableUpdate> update = updater.check();
    ASSERT_TRUE(update);
    try {
      updater.download_and_install(*update, [](const UpdateProgress&) {});
      ADD_FAILURE() << "installed";
    } catch (const AppError& e) {
      EXPECT_NE(e.display().find(c.says), std::string::npos) << e.display();
    }
    // After every refusal the folder must hold only the old executable, with no partial download
    // or backup left behind.
    expect_untouched();
  }
}

TEST_F(UpdaterTest, TheCheckFindsOnlyAHigherVersionForThisPlatform) {
  const std::string url = fake_.base_url() + kPackagePath;
  struct Case {
    std::string manifest;
    bool found;
    const char* says;               // the error's text, or nullptr
    const char* version = "0.3.0";  // the update's, when found
  };
  // A "v" tag is dropped from the update's version but build metadata is kept, a version equal to
  // or below the current 0.2.1 is no update, and a missing platform is an error only when the
  // release is newer.
  const Case cases[] = {
      {release_manifest("0.3.0", url, "c2ln"), true, nullptr},
      // As the check reads it: the program of that release prints "0.3.0".
      {release_manifest("v0.3.0", url, "c2ln"), true, nullptr},
      {release_manifest("0.3.0+build.7", url, "c2ln"), true, nullptr, "0.3.0+build.7"},
      {release_manifest("v0.2.1", url, "c2ln"), false, nullptr},
      {release_manifest("0.2.1", url, "c2ln"), false, nullptr},
      {release_manifest("0.2.1-rc.1", url, "c2ln"), false, nullptr},
      {release_manifest("0.1.9", url, "c2ln"), false, nullptr},
      {release_manifest("0.3.0", url, "c2ln", "linux-riscv64"), false,
       "Bản phát hành 0.3.0 không có gói cho linux-x86_64"},
      // Not newer: up to date, whatever platforms it has.
      {release_manifest("0.2.0", url, "c2ln", "linux-riscv64"), false, nullptr},
      {release_manifest("0.2.1", url, "c2ln", "linux-riscv64"), false, nullptr},
      {"{\"version\": \"0.3.0\"", false, "Tệp mô tả bản phát hành không hợp lệ"},
  };
  // Each case serves its manifest on the same route, replacing the previous case's text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    fake_.serve_static("/updates/latest.json", c.manifest, "application/json");
    Updater updater(config(), build_update_client());
    try {
      const auto update = updater.check();
      EXPECT_EQ(update.has_value(), c.found);
      if (update) EXPECT_EQ(update->version, c.version);
      // Reaching this line without an exception means the case must expect no error.
      EXPECT_EQ(c.says, nullptr);
    } catch (const AppError& e) {
      ASSERT_NE(c.says, nullptr) << e.display();
      EXPECT_NE(e.payload().find(c.says), std::string::npos) << e.payload();
    }
  }
  // A host that answers nothing is an HTTP error.
  UpdaterConfig unreachable = config();
  // Port 1 on loopback is expected to refuse the connection, so the check fails before any
  // manifest is read.
  unreachable.endpoint = "https://127.0.0.1:1/updates/latest.json";
  try {
    Updater(unreachable, build_update_client()).check();
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    // Only the error's kind is checked here, since the connection failure's wording is not the
    // updater's own.
    EXPECT_EQ(e.kind(), AppErrorKind::Http) << e.display();
  }
}

// A package that verifies but holds no program for this machine, or one that runs as another
// release than the manifest names, as a maker's slip would make it: the install refuses it and the
// executable stays as it was.
TEST_F(UpdaterTest, ASignedPackageThatIsNoProgramForThisMachineIsNotInstalled) {
  // 4 << 20 = 4,194,304 random bytes, gzipped and validly signed, so only the program check can
  // refuse them.
  std::string random(4 << 20, '\0');
  randombytes_buf(random.data(), random.size());
  std::string other_machine = testing::program_for_this_machine("for another machine");
  // Offset 18 of an ELF header is the two-byte e_machine field; writing EM_RISCV as its low byte
  // and zero as its high byte makes the program one for another machine.
  other_machine[18] = static_cast<char>(EM_RISCV);  // e_machine, little-endian
  other_machine[19] = 0;
  const std::string not_a_program = "Gói cập nhật không phải là chương trình cho máy này";
  const struct {
    const char* what;
    std::string unpacked;
    std::string error;
  } cases[] = {
      {"random bytes", random, not_a_program},
      {"another machine", other_machine, not_a_program},
      {"another release", testing::probe_stand_in("print 0.4.0"),
       "Phiên bản mới báo phiên bản \"0.4.0\" thay vì 0.3.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package = gzip_bytes(c.unpacked);
    publish(package, sign_release(keys_, key_, package, false));
    Updater updater(config(), build_update_client());
    const std::optional<AvailableUpdate> update = updater.check();
    ASSERT_TRUE(update);
    try {
      updater.download_and_install(*update, [](const UpdateProgress&) {});
      ADD_FAILURE() << "installed";
    } catch (const AppError& e) {
      // The whole payload is compared, not a substring, so the message must be exactly this text.
      EXPECT_EQ(e.payload(), c.error);
    }
    expect_untouched();
  }
}

// A plain-HTTP host on loopback serving a manifest and a package, counting what it is asked.
class PlainHttpHost {
 public:
  // Serves fixed bodies on two routes and counts each request, so a test can prove no request ever
  // reached it.
  PlainHttpHost(const std::string& manifest, const std::string& package) {
    server_.Get("/latest.json", [this, manifest](const httplib::Request&, httplib::Response& res) {
      ++asked_;
      res.set_content(manifest, "application/json");
    });
    server_.Get("/pkg.gz", [this, package](const httplib::Request&, httplib::Response& res) {
      ++asked_;
      res.set_content(package, "application/gzip");
    });
    // Binding first gives a free port on loopback before the listening thread starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound already: a request sent before the loop runs waits in the backlog.
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      // Set when the loop returns, so the wait below also ends if listening fails before the
      // server ever reports running.
      listen_done_ = true;
    });
    // stop() does nothing until the loop runs, so a destructor reached first would wait forever.
    while (!server_.is_running() && !listen_done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come before join(), since the thread only returns once the listen loop ends.
  ~PlainHttpHost() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int asked() const { return asked_.load(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> asked_{0};
  std::atomic<bool> listen_done_{false};
  std::thread thread_;
};

// The update host's answers may redirect, but only to https: a manifest or a package in the clear
// is never fetched, and the check or the install fails with its error.
TEST_F(UpdaterTest, RedirectsAreFollowedOnlyToHttps) {
  const std::string package = gzip_bytes(std::string(1000, 'p'));
  const std::string signature = sign_release(keys_, key_, package, false);
  // The plain host's manifest points its package at the fake HTTPS host, so only a redirect to the
  // manifest route could lead to it.
  PlainHttpHost plain(release_manifest("0.3.0", fake_.base_url() + kPackagePath, signature), package);
  auto redirect = [&](const std::string& route, const std::string& to) {
    // A 302 with Location pushed for one route; the client either follows it or refuses it.
    fake_.push_fault("GET " + route, {.status = 302, .headers = {{"Location", to}}});
  };

  // To another https address: followed.
  publish(package, signature);
  // A redirect to another https address on the same host is followed, and the moved manifest is
  // read.
  redirect("/updates/latest.json", fake_.base_url() + "/updates/moved.json");
  fake_.serve_static("/updates/moved.json",
                     release_manifest("0.3.0", fake_.base_url() + kPackagePath, signature),
                     "application/json");
  ASSERT_TRUE(Updater(config(), build_update_client()).check());

  // The manifest from plain http: the check fails.
  redirect("/updates/latest.json", plain.url("/latest.json"));
  try {
    Updater(config(), build_update_client()).check();
    ADD_FAILURE() << "a manifest over http was read";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Http) << e.display();
  }

  // The package from plain http: the install fails and nothing changes.
  Updater updater(config(), build_update_client());
  const std::optional<AvailableUpdate> update = updater.check();
  ASSERT_TRUE(update);
  // Only the package route is redirected to plain http now; the manifest was read over https just
  // above.
  redirect(kPackagePath, plain.url("/pkg.gz"));
  try {
    updater.download_and_install(*update, [](const UpdateProgress&) {});
    ADD_FAILURE() << "a package over http was installed";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Http) << e.display();
  }
  expect_untouched();
  // Zero requests means the http location was refused before any connection, not after a response
  // arrived.
  EXPECT_EQ(plain.asked(), 0);
}

// A separate fixture name for the permission test, which needs a non-root run.
class UpdaterPermissionTest : public UpdaterTest {};

TEST_F(UpdaterPermissionTest, AnUnwritableFolderFailsTheInstallAndChangesNothing) {
  // Root ignores directory permissions, so the write failure this test needs cannot happen as
  // root.
  ZEPHLANE_SKIP_AS_ROOT();
  const std::string package = gzip_bytes("#!/bin/sh\necho 0.3.0\n");
  publish(package, sign_release(keys_, key_, package, false));
  Updater updater(config(), build_update_client());
  std::optional<AvailableUpdate> update = updater.check();
  ASSERT_TRUE(update);
  // 0555 removes write permission from the folder, so no new file can be created or renamed there.
  fs::permissions(install_dir_, fs::perms(0555));
  try {
    updater.download_and_install(*update, [](const UpdateProgress&) {});
    ADD_FAILURE() << "installed";
  } catch (const AppError& e) {
    EXPECT_NE(e.display().find("thư mục cài đặt không ghi được"), std::string::npos) << e.display();
  }
  // Permission is restored before checking; the failed install must have left the folder's
  // contents as they were.
  fs::permissions(install_dir_, fs::perms(0755));
  expect_untouched();
}

}  // namespace
}  // namespace zephlane
