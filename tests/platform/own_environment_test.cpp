// The variables the app sets for itself never reach the programs it starts, whichever way it
// starts them: GIO's default handlers (the sign-in browser, the folder a reveal opens) and the
// keep-awake child. A value the user had set reaches them as it came. Recording stand-ins note
// the environment they were started with. The GIO cases need a test XDG tree read before GIO's
// first use and a private session bus, so they run in a process of their own (CTest entry
// platform.launch_environment).
#include "platform/own_environment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "local/local_fs_support.h"
#include "platform/default_handler_tree.h"
#include "platform/keep_awake.h"
#include "platform/reveal.h"
#include "platform/url_opener.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const char* const kOwnNames[] = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"};

// The stand-ins write their environment to env.<tag> in the tree's folder: the handler takes
// the tag from the last part of the address or folder it is given, the keep-awake child is
// "keep-awake".
class LaunchEnvironmentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) return;
    tree_ = new TempDir();
    const fs::path base = tree_->path();
    const fs::path handler = base / "record-handler.sh";
    // Written aside and moved into place, so a reader never sees half of it.
    write_file(handler, "#!/bin/sh\nenv > '" + base.string() + "/part.'$$ && mv '" + base.string() +
                            "/part.'$$ '" + base.string() + "/env.'\"${1##*/}\"\n");
    fs::permissions(handler, fs::perms::owner_all);
    const fs::path awake = base / "record-keep-awake.sh";
    write_file(awake, "#!/bin/sh\nenv > '" + base.string() + "/part.'$$ && mv '" + base.string() +
                          "/part.'$$ '" + base.string() + "/env.keep-awake'\n");
    fs::permissions(awake, fs::perms::owner_all);
    testing::use_default_handler_tree(base, "zephlane-recording-handler", handler, "%u",
                                      {"x-scheme-handler/https", "inode/directory"});
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  void SetUp() override {
    if (!std::getenv("ZEPHLANE_TEST_PRIVATE_BUS")) {
      GTEST_SKIP() << "needs a test XDG tree and a private session bus: run by the CTest entry "
                      "platform.launch_environment";
    }
    platform::forget_own_variables();
  }
  void TearDown() override { platform::forget_own_variables(); }

  // The environment the stand-in of `tag` was started with; nothing when it never started.
  static std::optional<std::map<std::string, std::string>> recorded(const std::string& tag) {
    const fs::path file = tree_->path() / ("env." + tag);
    for (int i = 0; i < 200 && !fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(file)) return std::nullopt;
    std::map<std::string, std::string> env;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
  }

  // Starts each stand-in through a real launch path; returns what each saw of `kOwnNames`.
  static std::map<std::string, std::map<std::string, std::string>> launch_all(const std::string& tag) {
    std::map<std::string, std::map<std::string, std::string>> seen;
    auto keep = [&](const std::string& launcher, const std::string& recorded_tag) {
      const auto all = recorded(recorded_tag);
      if (!all) {
        ADD_FAILURE() << launcher << " never started its program";
        return;
      }
      std::map<std::string, std::string> own;
      for (const auto& [name, value] : *all)
        for (const char* wanted : kOwnNames)
          if (name == wanted) own[name] = value;
      seen[launcher] = own;
    };
    platform::gio_url_opener()->open("https://accounts.example.invalid/" + tag + "-browser");
    keep("url opener", tag + "-browser");
    const fs::path folder = tree_->path() / (tag + "-folder");
    fs::create_directories(folder);
    write_file(folder / "item", "");
    platform::reveal_in_folder((folder / "item").string());  // no file manager on this bus
    keep("reveal", tag + "-folder");
    {
      fs::remove(tree_->path() / "env.keep-awake");
      KeepAwake awake((tree_->path() / "record-keep-awake.sh").string());
      awake.set(true);
      keep("keep-awake", "keep-awake");
    }
    return seen;
  }

  static inline TempDir* tree_ = nullptr;
};

TEST_F(LaunchEnvironmentTest, ProgramsStartWithoutTheAppsOwnVariablesButWithTheUsers) {
  const std::map<std::string, std::string> users = {{"GDK_GL", "gles"},
                                                    {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}};
  const struct {
    const char* tag;
    bool user_set;
  } cases[] = {{"app-set", false}, {"user-set", true}};
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    for (const auto& [name, value] : users) {
      if (c.user_set) {
        env.set(name, value);
      } else {
        env.unset(name);
      }
    }
    platform::set_own_variable("GDK_GL", "disable");
    platform::set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    EXPECT_STREQ(std::getenv("GDK_GL"), c.user_set ? "gles" : "disable") << "the app's own run sees it";
    const std::map<std::string, std::string> expected =
        c.user_set ? users : std::map<std::string, std::string>{};
    const auto seen = launch_all(c.tag);
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [launcher, own] : seen) EXPECT_EQ(own, expected) << c.tag << ", " << launcher;
    platform::forget_own_variables();
  }
}

}  // namespace
}  // namespace zephlane
