// Revealing a local item: the path is resolved before the desktop is asked, the resolved item's
// address goes to FileManager1.ShowItems on the session bus, and without a file manager there
// the parent folder goes to the default handler for folders. The bus cases run on a private
// bus of their own (CTest entry platform.reveal); a stand-in file manager on that bus and a
// recording folder handler in a test XDG tree note what they were asked.
#include "platform/reveal.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/local_fs_support.h"
#include "platform/default_handler_tree.h"
#include "support/bus_stand_in.h"
#include "support/private_bus.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

AppError reveal_error(const std::string& path) {
  try {
    platform::reveal_in_folder(path);
  } catch (const AppError& e) {
    return e;
  }
  throw std::runtime_error("reveal succeeded");
}

std::string resolved_text(const fs::path& path) {
  return fs::canonical(path).string();
}

// Failures come from resolving the path, before any bus or handler is involved.
TEST(Reveal, PathsThatDoNotResolveAreIoErrors) {
  TempDir dir;
  write_file(dir.path() / "file", "");
  testing::make_link("missing", dir.path() / "broken");
  const struct {
    std::string path;
    std::string payload;
  } cases[] = {
      {dir.path().string() + "/nothing", "No such file or directory (os error 2)"},
      {" " + dir.path().string() + "/file", "No such file or directory (os error 2)"},
      {dir.path().string() + "/broken", "No such file or directory (os error 2)"},
      {dir.path().string() + "/file/x", "Not a directory (os error 20)"},
      {"", "No such file or directory (os error 2)"},
      {dir.path().string() + "/file" + std::string("\0x", 2), "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    const AppError error = reveal_error(c.path);
    EXPECT_EQ(error.kind(), AppErrorKind::Io) << c.path;
    EXPECT_EQ(error.payload(), c.payload) << c.path;
  }
}

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

// A file manager on the session bus that only records what ShowItems was given; one that does not
// answer keeps every call unanswered until it goes.
class FileManagerStandIn {
 public:
  explicit FileManagerStandIn(bool answers = true)
      : service_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml, answers) {}
  bool owns_name() const { return service_.owns_name(); }
  // What ShowItems was given, once `count` calls came (or after 10 s).
  std::vector<std::string> shown(std::size_t count) {
    std::vector<std::string> uris;
    for (const auto& call : service_.calls(count)) {
      GVariantIter* items = nullptr;
      const char* uri = nullptr;
      g_variant_get(call.get(), "(as&s)", &items, nullptr);
      while (g_variant_iter_loop(items, "&s", &uri)) uris.emplace_back(uri);
      g_variant_iter_free(items);
    }
    return uris;
  }
  std::string startup_id() {
    const auto calls = service_.calls(0);
    if (calls.empty()) return "";
    const char* startup = nullptr;
    g_variant_get(calls.back().get(), "(as&s)", nullptr, &startup);
    return startup;
  }

 private:
  testing::BusStandIn service_;
};

// A test XDG tree whose only handler for folders appends the folder it is given to a file.
// GIO reads the XDG variables once, so the tree is made before the first test of the suite.
class RevealOnBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) return;
    xdg_ = new TempDir();
    const fs::path base = xdg_->path();
    opened_log_ = new std::string((base / "opened.log").string());
    const fs::path script = base / "record-opened.sh";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + *opened_log_ + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    testing::use_default_handler_tree(base, "zephlane-recording-opener", script, "%f", {"inode/directory"});
  }
  static void TearDownTestSuite() {
    delete xdg_;
    xdg_ = nullptr;
  }

  void SetUp() override {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) {
      GTEST_SKIP() << "needs a private session bus: run by its own CTest entry";
    }
    std::ofstream(*opened_log_, std::ios::trunc);  // each test reads only the folders it opened
  }

  // Waits for the folder handler, which runs as a child of its own, to note `count` folders.
  // The default main context runs meanwhile, as the app's main loop would: a file manager's
  // answer arrives there.
  static std::vector<std::string> opened(std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      lines.clear();
      std::ifstream in(*opened_log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
  }

  TempDir dir;

  static inline TempDir* xdg_ = nullptr;
  static inline std::string* opened_log_ = nullptr;
};

TEST_F(RevealOnBusTest, FileManagerIsShownTheResolvedItem) {
  const std::string real = resolved_text(dir.path());
  fs::create_directories(dir.path() / "sub");
  write_file(dir.path() / "a b é.txt", "");
  write_file(dir.path() / "100%#?.txt", "");
  testing::make_link("sub", dir.path() / "link");
  testing::make_link("../a b é.txt", dir.path() / "sub" / "to-file");
  FileManagerStandIn stand_in;
  ASSERT_TRUE(stand_in.owns_name());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.path().string() + "/a b é.txt", "file://" + real + "/a%20b%20%C3%A9.txt"},
      {dir.path().string() + "/100%#?.txt", "file://" + real + "/100%25%23%3F.txt"},
      {dir.path().string() + "/sub/../sub/./", "file://" + real + "/sub"},
      {dir.path().string() + "/link", "file://" + real + "/sub"},
      {dir.path().string() + "/sub/to-file", "file://" + real + "/a%20b%20%C3%A9.txt"},
  };
  std::vector<std::string> expected;
  for (const auto& [path, uri] : cases) {
    platform::reveal_in_folder(path);
    expected.push_back(uri);
  }
  {
    testing::ScopedCwd cwd(dir.path() / "sub");
    platform::reveal_in_folder("../a b é.txt");
    expected.push_back("file://" + real + "/a%20b%20%C3%A9.txt");
  }
  EXPECT_EQ(stand_in.shown(expected.size()), expected);
  EXPECT_EQ(stand_in.startup_id(), "");
}

TEST_F(RevealOnBusTest, WithoutAFileManagerTheParentFolderOpens) {
  const std::string real = resolved_text(dir.path());
  fs::create_directories(dir.path() / "inner");
  write_file(dir.path() / "inner" / "x.txt", "");
  platform::reveal_in_folder(dir.path().string() + "/inner/x.txt");
  platform::reveal_in_folder(dir.path().string() + "/inner");
  // Each handler runs as a process of its own, so they may note in either order.
  std::vector<std::string> seen = opened(2);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{real, real + "/inner"}));
}

// The call is handed over, not waited for: a file manager that never answers holds nothing up,
// and once the call has gone unanswered for a few seconds the folder opens instead.
TEST_F(RevealOnBusTest, AFileManagerThatDoesNotAnswerHasItsFolderOpenedInstead) {
  const std::string real = resolved_text(dir.path());
  write_file(dir.path() / "a.txt", "");
  FileManagerStandIn silent(/*answers=*/false);
  ASSERT_TRUE(silent.owns_name());
  const auto asked = std::chrono::steady_clock::now();
  platform::reveal_in_folder(dir.path().string() + "/a.txt");
  EXPECT_EQ(silent.shown(1), std::vector<std::string>{"file://" + real + "/a.txt"});
  EXPECT_EQ(opened(1), std::vector<std::string>{real});
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4))
      << "opened before the file manager had its time";
}

// A service file for the file manager's name on the private bus while it lives. Its program
// notes that it started, waits for release(), then fails, as a stale service file's would.
class FailingFileManagerService {
 public:
  explicit FailingFileManagerService(const fs::path& services) : service_(services, kName, script()) {}
  ~FailingFileManagerService() { release(); }
  bool started() const { return fs::exists(dir_.path() / "started"); }
  void release() { write_file(dir_.path() / "released", ""); }

 private:
  static constexpr const char* kName = "org.freedesktop.FileManager1";

  fs::path script() {
    const fs::path script = dir_.path() / "start-file-manager.sh";
    write_file(script, "#!/bin/sh\n: > '" + (dir_.path() / "started").string() + "'\nwhile [ ! -e '" +
                           (dir_.path() / "released").string() + "' ]; do sleep 0.05; done\nexit 1\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  TempDir dir_;
  testing::BusService service_;
};

// The bus knows a file manager but cannot start it: its error arrives after the reveal has
// returned, and then the parent folder opens.
TEST_F(RevealOnBusTest, AFileManagerThatFailsToStartOpensTheFolderInstead) {
  const char* services = std::getenv("ZEPHLANE_TEST_BUS_SERVICES");
  ASSERT_NE(services, nullptr) << "the CTest entry names the private bus's services folder";
  const std::string real = resolved_text(dir.path());
  fs::create_directories(dir.path() / "inner");
  write_file(dir.path() / "inner" / "s.txt", "");
  FailingFileManagerService service(services);
  platform::reveal_in_folder(dir.path().string() + "/inner/s.txt");
  // Returned while the file manager's start is still held.
  for (int i = 0; i < 200 && !service.started(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(service.started()) << "the bus never tried to start the file manager";
  EXPECT_EQ(opened(0), std::vector<std::string>{}) << "opened before the file manager failed";
  service.release();
  EXPECT_EQ(opened(1), std::vector<std::string>{real + "/inner"});
}

// From now on no new thread or process starts from the calling thread, as at the thread limit:
// clone and clone3 fail with EAGAIN there. Other threads are not touched, and the filter goes
// with the thread. False where the kernel takes no filter.
bool deny_new_threads_on_this_thread() {
#if defined(__x86_64__)
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
#else
  return false;
#endif
}

// The folder's fallback runs on a thread of its own, started from the file manager's answer on
// the main loop. Where no thread can start, the reveal stays undone and the app goes on.
TEST_F(RevealOnBusTest, AFallbackThatCannotStartItsThreadLeavesTheRevealUndone) {
  const char* services = std::getenv("ZEPHLANE_TEST_BUS_SERVICES");
  ASSERT_NE(services, nullptr) << "the CTest entry names the private bus's services folder";
  fs::create_directories(dir.path() / "inner");
  write_file(dir.path() / "inner" / "t.txt", "");
  FailingFileManagerService service(services);
  bool denied = false;
  bool answered = false;
  // A main loop of its own: the file manager's answer comes to the context of the thread that asked.
  std::thread main_loop([&] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    platform::reveal_in_folder(dir.path().string() + "/inner/t.txt");
    for (int i = 0; i < 200 && !service.started(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    denied = deny_new_threads_on_this_thread();
    service.release();
    // The failure's callback is the only source on this context.
    for (int i = 0; i < 1000 && !answered; ++i) {
      answered = g_main_context_iteration(context, FALSE);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  main_loop.join();
  if (!denied) GTEST_SKIP() << "the kernel takes no seccomp filter here";
  EXPECT_TRUE(answered) << "the file manager's failure never came";
  EXPECT_EQ(opened(0), std::vector<std::string>{});
}

// The thread of this process, if any, that waits in the kernel for a pipe's other end to open.
std::optional<pid_t> thread_waiting_for_a_pipe() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    std::getline(wchan, where);
    if (where == "wait_for_partner") return std::stoi(task.path().filename().string());
  }
  return std::nullopt;
}

// Finding a folder's handler reads the folder, which on a hung network mount takes as long as
// the mount does. Here the lookup hangs on a second handler list, a pipe that nobody opens for
// writing until the test does (GIO then finds it no file and reads the first list alone). The
// file manager's failure arrives on the main loop, which must go on while the folder's handler
// is looked for. Its own entry (platform.reveal_slow_folder) runs it, as the pipe must be in
// place before GIO first reads the lists.
class RevealSlowFolderTest : public RevealOnBusTest {
 protected:
  static void SetUpTestSuite() {
    RevealOnBusTest::SetUpTestSuite();
    if (!xdg_) return;
    const fs::path slow_config = xdg_->path() / "slow-config";
    fs::create_directories(slow_config);
    slow_list_ = new fs::path(slow_config / "mimeapps.list");
    ASSERT_EQ(::mkfifo(slow_list_->c_str(), 0600), 0);
    setenv("XDG_CONFIG_DIRS", slow_config.c_str(), 1);
  }

  static inline fs::path* slow_list_ = nullptr;
};

TEST_F(RevealSlowFolderTest, AFolderSlowToOpenHoldsNoMainLoop) {
  const char* services = std::getenv("ZEPHLANE_TEST_BUS_SERVICES");
  ASSERT_NE(services, nullptr) << "the CTest entry names the private bus's services folder";
  const std::string real = resolved_text(dir.path());
  fs::create_directories(dir.path() / "inner");
  write_file(dir.path() / "inner" / "s.txt", "");
  FailingFileManagerService service(services);
  platform::reveal_in_folder(dir.path().string() + "/inner/s.txt");
  for (int i = 0; i < 200 && !service.started(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(service.started()) << "the bus never tried to start the file manager";
  service.release();

  // This thread runs the main context, as the app's main loop would. Whichever thread ends up
  // waiting for the pipe's other end must not be this one; then the pipe lets it go.
  const pid_t main_loop_thread = ::gettid();
  std::atomic<bool> held = false;
  std::atomic<bool> let_go = false;
  std::jthread unblocker([&](std::stop_token stop) {
    std::optional<pid_t> waiting;
    while (!stop.stop_requested() && !(waiting = thread_waiting_for_a_pipe()))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!waiting) return;
    held = *waiting == main_loop_thread;
    const int fd = ::open(slow_list_->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::close(fd);
    let_go = true;
  });
  for (int i = 0; i < 3000 && !let_go; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(let_go) << "no lookup of the folder's handler waited";
  EXPECT_FALSE(held) << "the main loop waited for the folder's handler";
  EXPECT_EQ(opened(1), std::vector<std::string>{real + "/inner"});
}

}  // namespace
}  // namespace zephlane
