// The page's updater operations against a local update host: the check's answer is the handle the
// install names, the progress events add up to the package, and one job runs at a time.
#include "shell/updater_service.h"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_google.h"
#include "support/scoped_env.h"
#include "support/signed_release.h"
#include "support/temp_dir.h"
#include "update/update_client.h"

namespace zephlane::shell {
namespace {

namespace fs = std::filesystem;

// The answer's JSON text, once sent.
class FutureReply : public Reply {
 public:
  // A promise takes one value, so a second send on the same reply throws std::future_error.
  void send(std::string text) override { answer_.set_value(std::move(text)); }
  // This can be called only once, since get_future may be called only once per promise. It waits
  // up to 30 s for the answer and parses it as JSON.
  Json get() {
    auto future = answer_.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return Json::parse(future.get());
  }

 private:
  std::promise<std::string> answer_;
};

class UpdaterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test skips without minisign, and SSL_CERT_FILE names the test PKI's CA file. The
    // executable starts as "old" with mode 0755, so a successful install must visibly replace it.
    if (!testing::minisign_available()) GTEST_SKIP() << "minisign is not installed";
    env_.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
    key_ = testing::make_release_key(dir_.path(), "release");
    fs::create_directories(dir_.path() / "bin");
    testing::write_bytes(executable(), "old");
    fs::permissions(executable(), fs::perms(0755));
  }

  fs::path executable() const { return dir_.path() / "bin" / "zephlane"; }

  std::unique_ptr<UpdaterService> service() {
    // The service runs as version 0.2.1 on linux-x86_64 against the fake's manifest path. The last
    // argument runs each task it is given at once, on the calling thread.
    UpdaterConfig config{.endpoint = fake_.base_url() + "/updates/latest.json",
                         .public_key = testing::release_public_key(key_),
                         .current_version = "0.2.1",
                         .platform = "linux-x86_64",
                         .executable = executable()};
    return std::make_unique<UpdaterService>(config, build_update_client, events_,
                                            [](std::function<void()> task) { task(); });
  }

  // Any op other than "check" goes to install with args. The call blocks until the reply is sent.
  Json call(UpdaterService& updater, const std::string& op, const Json& args = Json::object()) {
    auto reply = std::make_shared<FutureReply>();
    if (op == "check") {
      updater.check(reply);
    } else {
      updater.install(args, reply);
    }
    return reply->get();
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
  fakes::FakeGoogle fake_;
  testing::ReleaseKey key_;
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
};

TEST_F(UpdaterServiceTest, TheCheckedReleaseInstallsWithProgressThatAddsUpToThePackage) {
  // The body is 3 MiB (3 << 20 = 3,145,728 bytes), and its bytes vary with the index rather than
  // repeating one value.
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 24);
  // next is the program the install should leave at the executable path. package is its gzip, the
  // bytes that are served and signed.
  const std::string next = testing::program_for_this_machine(body);
  const std::string package = testing::gzip_bytes(next);
  const std::string url = fake_.base_url() + "/pkg.gz";
  fake_.serve_static(
      "/updates/latest.json",
      testing::release_manifest("0.3.0", url, testing::sign_release(dir_.path(), key_, package)),
      "application/json");
  fake_.serve_static("/pkg.gz", package, "application/gzip");
  auto updater = service();

  // Nothing to install before a check has found it.
  EXPECT_TRUE(call(*updater, "install", {{"version", "0.3.0"}}).contains("error"));
  EXPECT_EQ(call(*updater, "check"), (Json{{"ok",
                                            {{"version", "0.3.0"},
                                             {"currentVersion", "0.2.1"},
                                             {"date", "2026-12-01T08:00:00Z"},
                                             {"notes", "feat: nhanh hơn"}}}}));
  // Asking for a version other than the checked one also fails. Neither failed install emits any
  // progress.
  EXPECT_TRUE(call(*updater, "install", {{"version", "0.4.0"}}).contains("error"));
  EXPECT_TRUE(events_->events().empty());

  EXPECT_EQ(call(*updater, "install", {{"version", "0.3.0"}}), (Json{{"ok", nullptr}}));
  // The executable path now holds the unpacked program, not the gzip that was served.
  EXPECT_EQ(testing::read_bytes(executable()), next);
  std::vector<std::string> kinds;
  std::uint64_t bytes = 0;
  // Every event is shell:update-progress. Both the started total and the summed chunk bytes count
  // the compressed package, not the unpacked program.
  for (const auto& [event, payload] : events_->events()) {
    EXPECT_EQ(event, "shell:update-progress");
    kinds.push_back(payload.at("kind"));
    if (payload.at("kind") == "started") {
      EXPECT_EQ(payload.at("total"), package.size());
    }
    if (payload.at("kind") == "chunk") bytes += payload.at("bytes").get<std::uint64_t>();
  }
  ASSERT_GE(kinds.size(), 3U);
  EXPECT_EQ(kinds.front(), "started");
  EXPECT_EQ(kinds.back(), "finished");
  EXPECT_EQ(bytes, package.size());
}

TEST_F(UpdaterServiceTest, OneJobAtATimeAndErrorsReadAsTheirOwnText) {
  // The manifest lists no platforms, so the check ends with an error instead of a release.
  fake_.serve_static("/updates/latest.json", R"({"version":"0.3.0","platforms":{}})", "application/json");
  auto held = std::make_shared<fakes::Gate>();
  // The gate holds the manifest GET until it is opened, which keeps the first check in flight
  // while the second one arrives.
  fake_.push_fault("GET /updates/latest.json", {.gate = held});
  auto updater = service();
  auto slow = std::make_shared<FutureReply>();
  updater->check(slow);
  // A second check while one is running is refused at once with the busy error, without waiting on
  // the gate.
  EXPECT_EQ(call(*updater, "check"), (Json{{"error", "Đang kiểm tra hoặc cài đặt bản cập nhật"}}));
  held->open();
  // Once the gate opens, the held check answers with its own error, not the busy one.
  EXPECT_EQ(slow->get(), (Json{{"error", "Bản phát hành 0.3.0 không có gói cho linux-x86_64"}}));
  // The job has ended: the next check runs.
  EXPECT_EQ(call(*updater, "check"), (Json{{"error", "Bản phát hành 0.3.0 không có gói cho linux-x86_64"}}));
}

}  // namespace
}  // namespace zephlane::shell
