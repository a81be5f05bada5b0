// The notice after a restart that could not start the new version says what happens next: the
// version that ran goes on only when it is back at its path; otherwise the app closes, and where
// the old version is kept is named when it could not be put back.
#include "shell/restart_failure.h"

#include <gtest/gtest.h>

namespace zephlane::shell {
namespace {

TEST(RestartFailureNotice, SaysWhatHappensToTheVersionThatRan) {
  const AppError why = AppError::io_errno(ENOEXEC);
  const std::string first = "Lỗi đọc/ghi tệp: Exec format error (os error 8)\n\n";
  const struct {
    const char* what;
    RelaunchFailure failure;
    std::string detail;
    bool resume;
  } cases[] = {
      {"put back", {why, true, std::nullopt}, first + "Zephlane tiếp tục với phiên bản đang dùng.", true},
      {"not put back",
       {why, false, AppError::io_errno(EACCES)},
       first + "Không thể đặt lại phiên bản đang dùng: Lỗi đọc/ghi tệp: Permission denied (os error 13). "
               "Phiên bản đó vẫn được giữ ở /opt/zephlane/bin/zephlane.previous; hãy đổi tên tệp này thành "
               "zephlane để dùng lại. Zephlane sẽ đóng.",
       false},
      {"nothing to put back",
       {why, false, std::nullopt},
       first + "Không có phiên bản cũ để quay lại. Zephlane sẽ đóng.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RestartNotice notice = restart_failure_notice(c.failure, "/opt/zephlane/bin/zephlane");
    EXPECT_EQ(notice.detail, c.detail);
    EXPECT_EQ(notice.resume, c.resume);
  }
}

}  // namespace
}  // namespace zephlane::shell
