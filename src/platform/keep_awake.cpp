#include "platform/keep_awake.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_environment.h"
#include "platform/spawn_attributes.h"

namespace zephlane {

KeepAwake::KeepAwake(std::string program) : program_(std::move(program)) {}

KeepAwake::~KeepAwake() {
  std::lock_guard lock(mutex_);
  stop_child();
}

std::vector<std::string> KeepAwake::arguments() {
  return {"--what=idle:sleep",
          "--who=Zephlane",
          "--why=Đang truyền tải tệp",
          "tail",
          "--pid=" + std::to_string(::getpid()),
          "-f",
          "/dev/null"};
}

std::optional<pid_t> KeepAwake::child() const {
  std::lock_guard lock(mutex_);
  return child_;
}

void KeepAwake::set(bool on) {
  std::lock_guard lock(mutex_);
  if (!on) {
    stop_child();
    refused_ = false;
    return;
  }
  if (child_) {
    int status = 0;
    pid_t polled = ::waitpid(*child_, &status, WNOHANG);
    if (polled == 0) return;  // still running
    child_.reset();
    // A tool that fails on its own (no logind, no bus) would only fail again and write its
    // complaint every pass; one killed from outside is started again.
    if (polled > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) refused_ = true;
  }
  if (refused_ || program_.empty()) return;

  std::vector<std::string> args = arguments();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_.c_str()));
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The child keeps our standard streams but none of our other descriptors (database, sockets),
  // and starts with default signal handling and nothing blocked.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  platform::init_spawn_attributes(attr);
  pid_t pid = 0;
  const platform::ChildEnvironment env;
  int rc = ::posix_spawnp(&pid, program_.c_str(), &actions, &attr, argv.data(), env.get());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) child_ = pid;  // on failure the slot stays empty and the next busy pass tries again
}

void KeepAwake::stop_child() {
  if (!child_) return;
  pid_t pid = *child_;
  child_.reset();
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace zephlane
