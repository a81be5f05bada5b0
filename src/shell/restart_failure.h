// What the notice after a failed restart says: why the new version did not start, and what
// happens next, which depends on whether the version that ran is back at its path.
//
//   RestartNotice notice = restart_failure_notice(relaunch(exe, argv), exe);
//   show_restart_failure(notice.detail);  // then start the path again only when notice.resume
#pragma once

#include <filesystem>
#include <string>

#include "update/package_install.h"

namespace zephlane::shell {

inline constexpr const char* kRestartFailureTitle = "Không thể khởi động phiên bản mới của Zephlane";

struct RestartNotice {
  std::string detail;
  // The version that ran is back at the path, so starting the path again resumes it.
  bool resume = false;
};

RestartNotice restart_failure_notice(const RelaunchFailure& failure, const std::filesystem::path& executable);

}  // namespace zephlane::shell
