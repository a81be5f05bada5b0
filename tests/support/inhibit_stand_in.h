// InhibitStandIn: a recording stand-in for systemd-inhibit, put first on PATH for one test.
// Each start records its arguments; then it behaves like the real tool on a machine with
// logind (runs the command after its options, so it lives until killed or until our process
// ends), or exits at once with a given status, like the real tool where no logind answers.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zephlane::testing {

class InhibitStandIn {
 public:
  struct Start {
    pid_t pid;
    std::vector<std::string> args;
  };

  // `installed` false: the folder is all of PATH and holds no program yet, so none is found.
  explicit InhibitStandIn(bool installed = true) {
    const char* path = std::getenv("PATH");
    system_path_ = path ? path : "/usr/bin:/bin";
    env_.set("PATH", installed ? dir_.path().string() + ":" + system_path_ : dir_.path().string());
    if (installed) install();
  }

  // `exit_status`: exit with it at once instead of running the command.
  void install(std::optional<int> exit_status = std::nullopt) {
    const std::string dir = dir_.path().string();
    const auto program = dir_.path() / "systemd-inhibit";
    {
      std::ofstream out(program);
      out << "#!/bin/sh\n"
          << "printf '%s\\n' \"$@\" > '" << dir << "/args.'$$\n"
          << "echo $$ >> '" << dir << "/starts'\n"
          << "PATH='" << system_path_ << "'\n";
      if (exit_status) out << "exit " << *exit_status << "\n";
      out << "while [ $# -gt 0 ]; do case \"$1\" in --*) shift ;; *) break ;; esac; done\n"
          << "exec \"$@\"\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  // The recorded starts, in order.
  std::vector<Start> starts() const {
    std::vector<Start> out;
    std::ifstream in(dir_.path() / "starts");
    for (pid_t pid; in >> pid;) {
      Start start{pid, {}};
      std::ifstream args(dir_.path() / ("args." + std::to_string(pid)));
      for (std::string line; std::getline(args, line);) start.args.push_back(line);
      out.push_back(std::move(start));
    }
    return out;
  }

  // Whether `pid` is a live process (neither gone nor a zombie).
  static bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
  std::string system_path_;
};

}  // namespace zephlane::testing
