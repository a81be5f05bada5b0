/*
 * Tests the logging module. config_from_env turns the raw ZEPHLANE_LOG and NO_COLOR values into a
 * LogConfig holding a target and level Filter and a colour flag. format_line renders one record as
 * a single timestamped line. The process-wide logger is installed by install_for_tests or
 * init_logging and removed by reset_for_tests; it filters records, writes each one as a whole line
 * even when many threads write at once, and also takes bridged records from other libraries.
 * Filters are built by parse_strict, which rejects a spec with any bad piece, or parse_lenient,
 * which skips bad pieces with a warning.
 */
#include "core/logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zephlane::log {
namespace {

using namespace std::chrono;

// Splits captured output into lines. getline drops the final newline, so output ending in "\n"
// gives no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What ZEPHLANE_LOG makes of records; nullptr stands for an unset variable.
TEST(LogFilterFromEnv, DecidesPerTargetAndLevel) {
  struct Case {
    const char* env;
    Level level;
    const char* target;
    bool logged;
  };
  // Worked example for the longest-match rows: under
  // "zephlane_lib=warn,zephlane_lib::http=trace,info", a Trace record for
  // zephlane_lib::http::client matches both targets, and the longer zephlane_lib::http allows it.
  // zephlane_lib::db matches only zephlane_lib=warn, so Info is dropped, and gtk matches no target
  // and falls to the bare info.
  const Case cases[] = {
      // Unset: only our own code, at info and above.
      {nullptr, Level::Warn, "zephlane_lib", true},
      {nullptr, Level::Info, "zephlane_lib::http::client", true},
      {nullptr, Level::Debug, "zephlane_lib", false},
      {nullptr, Level::Info, "gtk", false},
      {nullptr, Level::Error, "zephlane_library", false},
      // A bare level covers every module, bridged libraries included.
      {"debug", Level::Debug, "gtk", true},
      {"debug", Level::Debug, "zephlane_lib::engine", true},
      {"debug", Level::Trace, "gtk", false},
      {"OFF", Level::Error, "zephlane_lib", false},
      // One bad piece rejects the whole variable; the default applies instead.
      {"zephlane_lib=debug,zephlane_lib::x=loud", Level::Debug, "zephlane_lib", false},
      {"zephlane_lib=debug,zephlane_lib::x=loud", Level::Info, "zephlane_lib", true},
      {"zephlane_lib", Level::Debug, "zephlane_lib", false},
      {"=debug", Level::Debug, "zephlane_lib", false},
      {"zephlane_lib=debug=trace", Level::Debug, "zephlane_lib", false},
      // Set but empty: nothing at all.
      {"", Level::Error, "zephlane_lib", false},
      {"", Level::Error, "gtk", false},
      // Empty pieces are skipped; level names ignore case.
      {",, zephlane_lib=TRACE ,", Level::Trace, "zephlane_lib::db", true},
      {",, zephlane_lib=TRACE ,", Level::Error, "gtk", false},
      // Not valid UTF-8 (stray byte, overlong, surrogate, past U+10FFFF, truncated): the default,
      // even though the text would parse.
      {"debug,x\xff=info", Level::Debug, "gtk", false},
      {"debug,x\xff=info", Level::Info, "zephlane_lib", true},
      {"zephlane_lib=debug,\xe0\x80\xaf=info", Level::Debug, "zephlane_lib", false},
      {"zephlane_lib=debug,\xed\xa0\x80=info", Level::Debug, "zephlane_lib", false},
      {"zephlane_lib=debug,\xf4\x90\x80\x80=info", Level::Debug, "zephlane_lib", false},
      {"zephlane_lib=debug,x\xe2\x82=info", Level::Debug, "zephlane_lib", false},
      // Valid multi-byte text is accepted, up to four-byte sequences.
      {"zephlane_lib=debug,\xc3\xa9t\xc3\xa9=info", Level::Debug, "zephlane_lib", true},
      {"zephlane_lib=debug,\xed\x9f\xbf\xf4\x8f\xbf\xbf=info", Level::Debug, "zephlane_lib", true},
      // The longest matching target wins; the bare level covers the rest.
      {"zephlane_lib=warn,zephlane_lib::http=trace,info", Level::Trace, "zephlane_lib::http::client", true},
      {"zephlane_lib=warn,zephlane_lib::http=trace,info", Level::Trace, "zephlane_lib::http", true},
      {"zephlane_lib=warn,zephlane_lib::http=trace,info", Level::Info, "zephlane_lib::httpx", false},
      {"zephlane_lib=warn,zephlane_lib::http=trace,info", Level::Info, "zephlane_lib::db", false},
      {"zephlane_lib=warn,zephlane_lib::http=trace,info", Level::Info, "gtk", true},
      {"zephlane_lib::http=debug,zephlane_lib=error", Level::Debug, "zephlane_lib::http::x", true},
      {"zephlane_lib=off,error", Level::Error, "zephlane_lib::http", false},
      {"zephlane_lib=off,error", Level::Error, "webkit", true},
      // A target matches whole module names only.
      {"zephlane_lib=trace", Level::Error, "zephlane_library", false},
      {"zephlane_lib=trace", Level::Error, "zephlane_lib:x", false},
      {"zephlane_library=trace", Level::Error, "zephlane_lib", false},
      // The same target twice: the later one counts.
      {"gtk=error,gtk=debug", Level::Debug, "gtk", true},
  };
  // The trace shows the variable (or <unset>), the level and the target, so a failing row can be
  // found among the many cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ZEPHLANE_LOG=") + (c.env ? "\"" + std::string(c.env) + "\"" : "<unset>") + " " +
                 std::string(level_name(c.level)) + " " + c.target);
    std::ostringstream warnings;
    // The values are passed in directly instead of being read from the environment, so cases
    // cannot affect each other. A null NO_COLOR leaves colour on.
    LogConfig config = config_from_env(c.env, nullptr, warnings);
    EXPECT_EQ(config.filter.enabled(c.level, c.target), c.logged);
    // Neither a rejected variable nor the default prints anything.
    EXPECT_EQ(warnings.str(), "");
  }
}

// Of the pieces in this spec, "gtk=loud" (an unknown level) and "=warn" (an empty target) each
// produce one warning line. The blank piece is skipped without a warning, and the two good
// directives remain. The bare debug then enables gtk at Debug, while zephlane_lib=info still
// blocks Debug for zephlane_lib::http.
TEST(LogFilterParse, LenientSkipsBadPiecesWithAWarningEach) {
  std::ostringstream warnings;
  Filter filter = Filter::parse_lenient("zephlane_lib=info,gtk=loud, ,=warn,debug", warnings);

  std::vector<std::string> lines = lines_of(warnings.str());
  ASSERT_EQ(lines.size(), 2u) << warnings.str();
  EXPECT_TRUE(lines[0].starts_with("ignoring `gtk=loud`: ")) << lines[0];
  EXPECT_NE(lines[0].find("loud"), std::string::npos);
  EXPECT_TRUE(lines[1].starts_with("ignoring `=warn`: ")) << lines[1];
  EXPECT_TRUE(warnings.str().ends_with("\n"));

  EXPECT_EQ(filter.directives().size(), 2u);
  EXPECT_TRUE(filter.enabled(Level::Debug, "gtk"));
  EXPECT_FALSE(filter.enabled(Level::Debug, "zephlane_lib::http"));

  // The same kind of input through the strict parser gives no filter at all.
  EXPECT_FALSE(Filter::parse_strict("zephlane_lib=info,gtk=loud").has_value());
}

// NO_COLOR turns colour off only when it is set to a non-empty value that is valid UTF-8. An
// unset, empty or malformed value leaves colour on. Each config is then checked by whether
// format_line writes any escape byte.
TEST(LogColorFromEnv, NoColorNeedsANonEmptyUtf8Value) {
  struct Case {
    const char* no_color;
    bool color;
  };
  const Case cases[] = {
      {nullptr, true}, {"", true}, {"1", false}, {"\xc3\xa9", false}, {"\xff", true}, {"no\xc3", true},
  };
  const std::vector<Field> fields = {{"k", "v"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color ? "NO_COLOR=\"" + std::string(c.no_color) + "\"" : std::string("NO_COLOR unset"));
    std::ostringstream warnings;
    LogConfig config = config_from_env(nullptr, c.no_color, warnings);
    EXPECT_EQ(config.color, c.color);
    std::string line =
        format_line(system_clock::time_point{}, Level::Info, "zephlane_lib", "m", fields, config.color);
    EXPECT_EQ(line.find('\x1b') != std::string::npos, c.color) << line;
  }
}

// A fixed instant with a microsecond part, so whole lines can be compared exactly.
constexpr auto kDecember13 = sys_days{2026y / 12 / 13} + 8h + 19min + 51s + 123456us;

// Layout: a UTC timestamp with six fractional digits, the level name padded to five characters,
// the target and a colon, the message, then each field as key=value after a single space, and a
// newline. Sub-microsecond time is cut off, not rounded: 7 us + 999 ns prints .000007. Newline,
// carriage return and escape in the message or in field values are written as backslash escapes,
// but a tab passes through.
TEST(LogLine, Layout) {
  struct Case {
    const char* what;
    system_clock::time_point time;
    Level level;
    const char* target;
    const char* message;
    std::vector<Field> fields;
    bool color;
    const char* expected;
  };
  const Case cases[] = {
      {"fields follow the message",
       kDecember13,
       Level::Info,
       "zephlane_lib::http::client",
       "upload started",
       {{"file", "a b.txt"}, {"size", "42"}},
       false,
       "2026-12-13T08:19:51.123456Z  INFO zephlane_lib::http::client: upload started file=a b.txt size=42\n"},
      {"zero padding, sub-microseconds dropped",
       sys_days{2026y / 1 / 2} + 3h + 4min + 5s + 7us + 999ns,
       Level::Error,
       "gtk",
       "boom",
       {},
       false,
       "2026-01-02T03:04:05.000007Z ERROR gtk: boom\n"},
      {"colour wraps level and dims target",
       kDecember13,
       Level::Warn,
       "zephlane_lib",
       "slow",
       {{"ms", "900"}},
       true,
       "2026-12-13T08:19:51.123456Z \x1b[33m WARN\x1b[0m \x1b[2mzephlane_lib\x1b[0m: slow ms=900\n"},
      {"control bytes cannot break the line or reach the terminal",
       kDecember13,
       Level::Debug,
       "webkit",
       "a\nb\r\x1b[31mc\td",
       {{"body", "x\ny"}},
       false,
       "2026-12-13T08:19:51.123456Z DEBUG webkit: a\\nb\\r\\x1b[31mc\td body=x\\ny\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_line(c.time, c.level, c.target, c.message, c.fields, c.color), c.expected);
  }
}

// Plain level names are right-aligned to five characters (" WARN", " INFO"). With colour, the
// padded name sits inside the escape pair, so the padding is coloured too.
TEST(LogLine, EachLevelHasItsNameAndColour) {
  struct Case {
    Level level;
    const char* plain;
    const char* colored;
  };
  const Case cases[] = {
      {Level::Error, "ERROR", "\x1b[31mERROR\x1b[0m"}, {Level::Warn, " WARN", "\x1b[33m WARN\x1b[0m"},
      {Level::Info, " INFO", "\x1b[32m INFO\x1b[0m"},  {Level::Debug, "DEBUG", "\x1b[34mDEBUG\x1b[0m"},
      {Level::Trace, "TRACE", "\x1b[35mTRACE\x1b[0m"},
  };
  const std::string stamp = "2026-12-13T08:19:51.123456Z ";
  for (const Case& c : cases) {
    SCOPED_TRACE(level_name(c.level));
    EXPECT_EQ(format_line(kDecember13, c.level, "t", "m", {}, false), stamp + c.plain + " t: m\n");
    EXPECT_TRUE(format_line(kDecember13, c.level, "t", "m", {}, true).starts_with(stamp + c.colored));
  }
}

// Installs a logger that writes to out_, with colour off so lines stay plain text. TearDown resets
// the global logger so the next test does not inherit it. install dereferences the parse_strict
// result, so a spec passed to it must be valid.
class LogLogger : public ::testing::Test {
 protected:
  void TearDown() override { reset_for_tests(); }

  void install(const char* spec) { install_for_tests(LogConfig{*Filter::parse_strict(spec), false}, out_); }

  std::ostringstream out_;
};

// With no logger installed, enabled is false and logging calls do nothing. After reset the same
// holds, so out_ stays empty even though a logger was installed in between.
TEST_F(LogLogger, DropsRecordsWhenNoLoggerIsInstalled) {
  EXPECT_FALSE(enabled(Level::Error, "zephlane_lib"));
  error("zephlane_lib", "nobody listens");

  install("trace");
  EXPECT_TRUE(enabled(Level::Error, "zephlane_lib"));
  reset_for_tests();
  EXPECT_FALSE(enabled(Level::Error, "zephlane_lib"));
  error("zephlane_lib", "nobody listens either");
  EXPECT_EQ(out_.str(), "");
}

// The trace record, gtk's debug record and gtk's bridged info record are below their levels and
// are dropped. A bridged record's trailing newline does not add an empty line, and an empty domain
// is logged under the target "unknown", which the unknown=info directive lets through.
TEST_F(LogLogger, WritesFilteredRecordsAndBridgedOnes) {
  install("zephlane_lib=debug,gtk=warn,unknown=info");

  info("zephlane_lib::http", "hello", {{"n", "1"}});
  trace("zephlane_lib", "too chatty");
  debug("gtk", "filtered out");
  error("zephlane_lib::engine", "failed");
  bridge(Level::Info, "gtk", "below gtk's level\n");
  bridge(Level::Warn, "gtk", "from gtk\n");
  bridge(Level::Info, "", "no domain");

  // These records carry the real current time, so lines are matched against a pattern instead of
  // compared exactly.
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
  const std::vector<std::string> expected = {
      stamp + R"( INFO zephlane_lib::http: hello n=1)",
      stamp + R"(ERROR zephlane_lib::engine: failed)",
      stamp + R"( WARN gtk: from gtk)",
      stamp + R"( INFO unknown: no domain)",
  };
  std::vector<std::string> lines = lines_of(out_.str());
  ASSERT_EQ(lines.size(), expected.size()) << out_.str();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
  }
}

// 8 threads each write 200 lines padded with 200 bytes. Exactly 1600 lines must come out, and each
// must match the whole pattern, so any write that interleaves inside a line fails the test.
TEST_F(LogLogger, LinesFromManyThreadsStayWhole) {
  install("info");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string padding(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        info("zephlane_lib", "line", {{"thread", std::to_string(t)}, {"pad", padding}});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::regex whole(R"(\S+  INFO zephlane_lib: line thread=\d pad=x{200})");
  std::vector<std::string> lines = lines_of(out_.str());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

// A second init_logging aborts with a message containing "already installed". The threadsafe style
// runs the death test in a freshly started process, which matters because other tests in this
// binary start threads.
TEST(LogInitDeathTest, SecondInitIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        init_logging();
        init_logging();
      },
      "already installed");
}

}  // namespace
}  // namespace zephlane::log
