#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zephlane::testing {
namespace {

// The pointers point into `texts` and stay valid only while it lives unchanged; the trailing
// nullptr is the terminator exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawn_child(std::vector<std::string> args, const std::filesystem::path& log_file,
                  std::optional<std::vector<std::string>> environment) {
  const std::vector<char*> argv = pointers(args);
  const std::vector<char*> envp = environment ? pointers(*environment) : std::vector<char*>{};
  // O_CLOEXEC keeps these descriptors out of the exec'd program, except as the copies dup2 makes
  // at 0, 1 and 2, which do not carry the flag.
  const int log_fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log_fd < 0 || null_fd < 0) throw std::runtime_error("cannot open the log of " + args.front());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. A test process that dies takes it along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // When the parent died before prctl took effect, the child has already been reparented and the
    // death signal will never come, so it quits instead of running on.
    if (::getppid() != parent) ::_exit(1);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    // execv and execve take a path, not a PATH search, so args[0] must name the binary by path;
    // 127 reports a failed exec in the log's absence.
    if (environment) {
      ::execve(argv[0], argv.data(), envp.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  ::close(log_fd);
  ::close(null_fd);
  // The descriptors are closed before this check, so a failed fork leaks neither of them.
  if (pid < 0) throw std::runtime_error("fork failed for " + args.front());
  return pid;
}

void stop_child(pid_t& pid, std::chrono::seconds grace) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Polls every 10 ms until `grace` runs out: a 10 s grace means up to about a thousand tries
  // before SIGKILL.
  for (const auto deadline = std::chrono::steady_clock::now() + grace;
       std::chrono::steady_clock::now() < deadline;) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string read_log(const std::filesystem::path& log_file) {
  std::ifstream in(log_file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

LoopbackSocket open_loopback(int type, int port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  // With port 0 the kernel picks the port, and getsockname reads back which one; a failed bind
  // yields fd -1 and port 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return {};
  }
  return {fd, ntohs(address.sin_port)};
}

int bind_loopback(int type, int port) {
  const LoopbackSocket socket = open_loopback(type, port);
  // The port is free again once closed, so another process may take it before the caller uses it.
  if (socket.fd >= 0) ::close(socket.fd);
  return socket.port;
}

}  // namespace zephlane::testing
