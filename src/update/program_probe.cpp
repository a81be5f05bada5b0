#include "update/program_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "platform/spawn_attributes.h"
#include "update/semantic_version.h"

namespace zephlane {
namespace {

using Clock = std::chrono::steady_clock;

// What is kept of each output stream; the rest is read and dropped so the program never blocks.
constexpr std::size_t kOutputKept = 4096;
// A thread of ours that forks while the unpacked file is still open for writing holds a copy of
// that descriptor until its child executes, and exec refuses a file open for writing meanwhile.
constexpr int kBusyAttempts = 100;
constexpr auto kBusyPause = std::chrono::milliseconds(10);
// How often the exit is polled for where the kernel has no process descriptors.
constexpr int kExitPollMs = 20;
// Pipes hold 64 KiB by default: 16 reads of 4 KiB and then some.
constexpr int kFinalReads = 32;

// "Phiên bản mới không chạy được trên máy này", with what it did in brackets and what it said after.
std::string failed(const std::string& what, const std::string& said = {}) {
  std::string text = "Phiên bản mới không chạy được trên máy này";
  if (!what.empty()) text += " (" + what + ")";
  if (!said.empty()) text += ": " + said;
  return text;
}

struct Pipe {
  UniqueFd read, write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw AppError::io_errno(errno);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Only what the dynamic loader reads: the relaunch loads the program with the same search path,
// and every symbol is bound now rather than at its first call.
std::vector<std::string> probe_environment() {
  std::vector<std::string> env{"LD_BIND_NOW=1"};
  if (const char* path = std::getenv("LD_LIBRARY_PATH"))
    env.push_back(std::string("LD_LIBRARY_PATH=") + path);
  return env;
}

pid_t spawn(const std::filesystem::path& program, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  posix_spawnattr_t attr;
  platform::init_spawn_attributes(attr, POSIX_SPAWN_SETPGROUP);
  // A group of its own, so that whatever it starts is killed with it.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> env = probe_environment();
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::string flag = kVersionProbeFlag;
  char* argv[] = {path.data(), flag.data(), nullptr};

  pid_t pid = -1;
  int rc = 0;
  for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
    rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp.data());
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(kBusyPause);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw AppError::invalid_input(failed({}, AppError::io_errno(rc).payload()));
  return pid;
}

// Appends what `fd` has now to `kept` (up to kOutputKept); false once it reached its end.
bool drain(int fd, std::string& kept) {
  std::array<char, 4096> buffer;
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const std::size_t room = kOutputKept - std::min(kOutputKept, kept.size());
  kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
  return true;
}

struct Outcome {
  bool timed_out = false;
  int status = 0;
  std::string out, err;
};

// Reads both streams until the program exits or the time is up; then kills its group and reaps it.
Outcome await(pid_t pid, Pipe& out, Pipe& err, std::chrono::milliseconds time_limit) {
  Outcome outcome;
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = Clock::now() + time_limit;
  bool out_open = true;
  bool err_open = true;
  bool exited = false;
  int poll_error = 0;
  while (!exited) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      outcome.timed_out = true;
      break;
    }
    std::array<pollfd, 3> fds{{{out_open ? out.read.get() : -1, POLLIN, 0},
                               {err_open ? err.read.get() : -1, POLLIN, 0},
                               {exit_fd.get(), POLLIN, 0}}};
    const int wait_ms = exit_fd.get() >= 0 ? static_cast<int>(std::min<long long>(left, INT32_MAX))
                                           : static_cast<int>(std::min<long long>(left, kExitPollMs));
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) {
      poll_error = errno;
      break;
    }
    if (ready <= 0 && exit_fd.get() >= 0) continue;
    if (fds[0].revents != 0) out_open = drain(out.read.get(), outcome.out);
    if (fds[1].revents != 0) err_open = drain(err.read.get(), outcome.err);
    if (exit_fd.get() < 0 || fds[2].revents != 0) {
      // Seen but not reaped: while it is a zombie, its process group's id is no one else's.
      siginfo_t info{};
      exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }
  }
  // Whatever it left behind, or the program itself when its time is up.
  ::kill(-pid, SIGKILL);
  if (!exited) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  if (poll_error != 0) throw AppError::io_errno(poll_error);
  // What it wrote before it exited is in the pipes (a few reads' worth at most: more would have
  // blocked it); a descendant that escaped the group and holds them open adds nothing.
  for (int round = 0, more = exited; more && round < kFinalReads; ++round) {
    std::array<pollfd, 2> fds{
        {{out_open ? out.read.get() : -1, POLLIN, 0}, {err_open ? err.read.get() : -1, POLLIN, 0}}};
    more = ::poll(fds.data(), fds.size(), 0) > 0;
    if (fds[0].revents != 0) out_open = drain(out.read.get(), outcome.out);
    if (fds[1].revents != 0) err_open = drain(err.read.get(), outcome.err);
    more = more && (out_open || err_open);
  }
  return outcome;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The last line the program wrote to standard error, without the program's own path in front
// (the dynamic loader's messages begin with it, and here it is a temporary name).
std::string last_error_line(std::string_view err, const std::string& program) {
  err = trimmed(err);
  if (const auto end = err.rfind('\n'); end != std::string_view::npos) err.remove_prefix(end + 1);
  err = trimmed(err);
  if (err.starts_with(program + ": ")) err.remove_prefix(program.size() + 2);
  return utf8_lossy(err);
}

}  // namespace

void probe_program(const std::filesystem::path& program, const std::string& version,
                   std::chrono::milliseconds time_limit) {
  // Absolute: it starts in "/".
  const std::filesystem::path path = std::filesystem::absolute(program);
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  const pid_t pid = spawn(path, out.write.get(), err.write.get());
  out.write.reset();
  err.write.reset();
  const Outcome outcome = await(pid, out, err, time_limit);

  if (outcome.timed_out) {
    throw AppError::invalid_input(
        failed("không trả lời sau " + std::to_string(time_limit.count() / 1000) + " giây"));
  }
  if (WIFSIGNALED(outcome.status)) {
    throw AppError::invalid_input(failed("dừng bởi tín hiệu " + std::to_string(WTERMSIG(outcome.status))));
  }
  if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
    throw AppError::invalid_input(failed("mã thoát " + std::to_string(WEXITSTATUS(outcome.status)),
                                         last_error_line(outcome.err, path.string())));
  }
  const std::string_view reported = trimmed(outcome.out);
  // By the check's own rules: a manifest may write "v0.3.0" or add build metadata to what the
  // program prints as "0.3.0".
  const auto reported_version = SemanticVersion::parse(reported);
  const auto expected_version = SemanticVersion::parse(version);
  if (!reported_version || !expected_version || *reported_version != *expected_version) {
    throw AppError::invalid_input("Phiên bản mới báo phiên bản \"" + utf8_lossy(reported.substr(0, 64)) +
                                  "\" thay vì " + version);
  }
}

}  // namespace zephlane
