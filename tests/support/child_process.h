// A server program a test starts for itself (Caddy, gtlsserver, ...): started with its output in
// a log file and no input, killed when the test process dies, and stopped with SIGTERM, then
// SIGKILL when it lingers.
//
//   pid_t pid = spawn_child({"/usr/bin/caddy", "run", ...}, dir / "caddy.log");  // throws
//   ... poll waitpid(pid, WNOHANG) while waiting for it to listen ...
//   stop_child(pid, std::chrono::seconds(10));  // sets pid to -1
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zephlane::testing {

// `environment`: the child's whole environment ("NAME=value"), or none for this process's.
pid_t spawn_child(std::vector<std::string> args, const std::filesystem::path& log_file,
                  std::optional<std::vector<std::string>> environment = std::nullopt);

// SIGTERM, then SIGKILL once `grace` has passed; waits for the child and sets `pid` to -1.
void stop_child(pid_t& pid, std::chrono::seconds grace);

// The whole text of a child's log file ("" when there is none yet).
std::string read_log(const std::filesystem::path& log_file);

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM, with flags) bound to 127.0.0.1:`port` (0: any),
// and the port it got; fd -1 when the port is taken. Throws when no socket can be made.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};
LoopbackSocket open_loopback(int type, int port);

// Binds a loopback socket of `type` at `port` (0: any), closes it and returns the port, or 0 when
// it is taken: how a test finds a port for the server it starts.
int bind_loopback(int type, int port);

}  // namespace zephlane::testing
