// KeepAwake: keeps the machine from idle sleep and suspend while transfers are pending, by
// running a child that holds a logind inhibitor lock:
//   systemd-inhibit --what=idle:sleep --who=Zephlane --why=<text> tail --pid=<our pid> -f /dev/null
// The statistics loop calls set(true) on every busy pass and set(false) when idle. The lock
// lasts as long as the child; the child's `tail` ends with our process, so no lock outlives us.
// Where the program cannot start (not installed, no logind), keep-awake is simply off.
//
//   KeepAwake awake;     // or KeepAwake("stand-in") in tests; the name is looked up on PATH
//   awake.set(true);     // starts the child unless one is alive
//   awake.set(false);    // kills and reaps it
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zephlane {

inline constexpr const char* kKeepAwakeProgram = "systemd-inhibit";

class KeepAwake {
 public:
  explicit KeepAwake(std::string program = kKeepAwakeProgram);
  ~KeepAwake();  // kills the child
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // On: starts the child unless one is alive (one that died is started again, except after it
  // exited with a failure of its own: then not before the next off). Off: kills and reaps it.
  // Never fails; never waits but for the reaping of a killed child.
  void set(bool on);

  // The live child's process id, if there is one.
  std::optional<pid_t> child() const;

  // The child's arguments after the program name.
  static std::vector<std::string> arguments();

 private:
  void stop_child();

  const std::string program_;
  mutable std::mutex mutex_;
  std::optional<pid_t> child_;
  bool refused_ = false;  // the child exited with a failure: off until the next set(false)
};

}  // namespace zephlane
