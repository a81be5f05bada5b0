/*
 * Builds the notice shown after a failed relaunch: the error, then one of three endings depending
 * on whether the running version was put back; resume is true only when it was.
 */
#include "shell/restart_failure.h"

#include "platform/paths.h"

namespace zephlane::shell {

RestartNotice restart_failure_notice(const RelaunchFailure& failure,
                                     const std::filesystem::path& executable) {
  std::string detail = failure.error.display() + "\n\n";
  if (failure.put_back) return {detail + "Zephlane tiếp tục với phiên bản đang dùng.", true};
  // Put-back failed, so the text gives the user the old file's path and the name to rename it to.
  if (failure.put_back_error) {
    detail += "Không thể đặt lại phiên bản đang dùng: " + failure.put_back_error->display() +
              ". Phiên bản đó vẫn được giữ ở " +
              platform::path_to_text_lossy(previous_executable_path(executable)) +
              "; hãy đổi tên tệp này thành " + platform::path_to_text_lossy(executable.filename()) +
              " để dùng lại. Zephlane sẽ đóng.";
    return {detail, false};
  }
  return {detail + "Không có phiên bản cũ để quay lại. Zephlane sẽ đóng.", false};
}

}  // namespace zephlane::shell
