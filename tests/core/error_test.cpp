/*
 * Checks the three renderings of every AppError variant: display() (which what() returns too), a
 * debug form shaped like a tagged variant, and to_command_error(), the JSON value a failed command
 * answers with. The command answer is always a string. For HTTP errors it also carries the cause
 * chain.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

TEST(AppErrorTest, DisplayTextsOfEveryVariant) {
  struct Case {
    AppError error;
    std::string display;
    std::string debug;
  };
  // Each display text is a fixed prefix, a colon, a blank and the payload. Paused and cancelled
  // take no payload, so both their display and their debug form are a bare text.
  const Case cases[] = {
      {AppError::io("No such file or directory (os error 2)"),
       "Lỗi đọc/ghi tệp: No such file or directory (os error 2)",
       R"x(Io("No such file or directory (os error 2)"))x"},
      {AppError::http("error sending request"), "Lỗi mạng HTTP: error sending request",
       R"x(Http("error sending request"))x"},
      {AppError::database("disk I/O error"), "Lỗi cơ sở dữ liệu SQLite: disk I/O error",
       R"x(Database("disk I/O error"))x"},
      {AppError::auth("Chưa đăng nhập"), "Lỗi xác thực Google OAuth: Chưa đăng nhập",
       R"x(Auth("Chưa đăng nhập"))x"},
      {AppError::drive_api(403, "Forbidden"), "Lỗi Google Drive API (403): Forbidden",
       R"x(DriveApi { status: 403, message: "Forbidden" })x"},
      {AppError::keyring("locked"), "Lỗi lưu trữ bảo mật Keyring: locked", R"x(Keyring("locked"))x"},
      {AppError::paused(), "Đã tạm dừng truyền tải", "Paused"},
      {AppError::cancelled(), "Đã hủy truyền tải", "Cancelled"},
      {AppError::invalid_input("x"), "Dữ liệu đầu vào không hợp lệ: x", R"x(InvalidInput("x"))x"},
      {AppError::json("missing field `downloadDir`"), "Lỗi JSON: missing field `downloadDir`",
       R"x(Json("missing field `downloadDir`"))x"},
      // An empty payload keeps the colon and the blank.
      {AppError::auth(""), "Lỗi xác thực Google OAuth: ", R"x(Auth(""))x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_STREQ(c.error.what(), c.display.c_str());
    EXPECT_EQ(c.error.debug(), c.debug);
    // Every command answer is a JSON string, a DriveApi error included.
    ASSERT_TRUE(c.error.to_command_error().is_string());
  }
}

// With no causes, the HTTP command answer equals its display text. Given causes, each one is
// appended in order after " — ". The drive_api answer is just its display text.
TEST(AppErrorTest, CommandAnswerFollowsTheCauseChainOnlyForHttp) {
  EXPECT_EQ(AppError::http("timed out").to_command_error(), "Lỗi mạng HTTP: timed out");
  EXPECT_EQ(AppError::http("error sending request", {"client error (Connect)", "Connection refused"})
                .to_command_error(),
            "Lỗi mạng HTTP: error sending request — client error (Connect) — Connection refused");
  EXPECT_EQ(AppError::drive_api(404, "File not found").to_command_error(),
            "Lỗi Google Drive API (404): File not found");
}

}  // namespace
}  // namespace zephlane
