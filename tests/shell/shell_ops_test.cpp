// The shell operations' arguments as the page sends them, and the open dialog's answers.
#include "shell/shell_ops.h"

#include <gtest/gtest.h>

#include "shell/log_targets.h"

namespace zephlane::shell {
namespace {

TEST(ShellOperationArgs, DialogOptionsReadWithDefaultsAndRefuseWrongTypes) {
  // An empty object gives both flags false and no title or default path.
  DialogOptions none = read_dialog_options(Json::object());
  EXPECT_FALSE(none.directory);
  EXPECT_FALSE(none.multiple);
  EXPECT_EQ(none.title, std::nullopt);
  EXPECT_EQ(none.default_path, std::nullopt);

  DialogOptions all = read_dialog_options(
      Json{{"directory", true}, {"multiple", true}, {"title", "Chọn thư mục"}, {"defaultPath", "/home/u"}});
  EXPECT_TRUE(all.directory);
  EXPECT_TRUE(all.multiple);
  EXPECT_EQ(all.title, "Chọn thư mục");
  EXPECT_EQ(all.default_path, "/home/u");
  // A JSON null reads as absent, not as a wrong type.
  EXPECT_EQ(read_dialog_options(Json{{"title", nullptr}}).title, std::nullopt);

  // Each wrong type throws std::runtime_error instead of being coerced. Streaming the JSON names
  // the failing case.
  for (const Json& bad : {Json{{"directory", "yes"}}, Json{{"multiple", 1}}, Json{{"title", 5}},
                          Json{{"defaultPath", Json::array()}}}) {
    EXPECT_THROW(read_dialog_options(bad), std::runtime_error) << bad;
  }
}

TEST(ShellOperationArgs, DialogAnswersNullAPathOrPaths) {
  DialogOptions single, multiple;
  multiple.multiple = true;
  std::vector<std::string> two{"/a", "/b c"};
  // No choice answers null whatever the mode. A single-choice dialog answers only the first path,
  // as a string; a multiple one answers the array. An empty choice list also answers null.
  EXPECT_EQ(dialog_result(single, std::nullopt), nullptr);
  EXPECT_EQ(dialog_result(multiple, std::nullopt), nullptr);
  EXPECT_EQ(dialog_result(single, two), "/a");
  EXPECT_EQ(dialog_result(multiple, two), Json::array({"/a", "/b c"}));
  EXPECT_EQ(dialog_result(multiple, std::vector<std::string>{}), nullptr);
}

TEST(ShellOperationArgs, ThemeAndExitCode) {
  EXPECT_EQ(read_theme(Json{{"theme", "light"}}), ThemeChoice::Light);
  EXPECT_EQ(read_theme(Json{{"theme", "dark"}}), ThemeChoice::Dark);
  EXPECT_EQ(read_theme(Json{{"theme", nullptr}}), ThemeChoice::System);
  EXPECT_EQ(read_theme(Json::object()), ThemeChoice::System);
  // Only lower-case "light" and "dark" are read. Null or an absent key means System, and the
  // string "system" itself is refused.
  for (const Json& bad : {Json{{"theme", "Dark"}}, Json{{"theme", "system"}}, Json{{"theme", 1}}}) {
    EXPECT_THROW(read_theme(bad), std::runtime_error) << bad;
  }

  EXPECT_EQ(read_exit_code(Json::object()), 0);
  EXPECT_EQ(read_exit_code(Json{{"code", nullptr}}), 0);
  EXPECT_EQ(read_exit_code(Json{{"code", 3}}), 3);
  EXPECT_EQ(read_exit_code(Json{{"code", -1}}), -1);
  // The code must be a JSON integer: a string or a fraction throws, and 4294967296 (2^32) is out
  // of range. An absent or null code reads as 0, and negatives pass.
  for (const Json& bad : {Json{{"code", "1"}}, Json{{"code", 1.5}}, Json{{"code", 4294967296}}}) {
    EXPECT_THROW(read_exit_code(bad), std::runtime_error) << bad;
  }
}

TEST(LogTargets, LibraryDomainsBecomeLowerCaseTargets) {
  EXPECT_EQ(log_target_for_domain("Gtk"), "gtk");
  EXPECT_EQ(log_target_for_domain("GLib"), "glib");
  // The domain is lower-cased and a hyphen becomes "::". Both WebKit domains share one target.
  EXPECT_EQ(log_target_for_domain("GLib-GIO"), "glib::gio");
  EXPECT_EQ(log_target_for_domain("WebKit"), "webkit");
  EXPECT_EQ(log_target_for_domain("WebKitGTK"), "webkit");
  EXPECT_EQ(log_target_for_domain(""), "");  // the logger names it "unknown"
  // In GLib's level flags, 1<<3 is critical, 1<<4 warning, 1<<5 message and 1<<7 debug. So
  // critical maps to Error and message maps to Info.
  EXPECT_EQ(log_level_for_glib(1u << 3), log::Level::Error);
  EXPECT_EQ(log_level_for_glib(1u << 4), log::Level::Warn);
  EXPECT_EQ(log_level_for_glib(1u << 5), log::Level::Info);
  EXPECT_EQ(log_level_for_glib(1u << 7), log::Level::Debug);
}

}  // namespace
}  // namespace zephlane::shell
