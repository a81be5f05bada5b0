// Logging: records carry a target (a module path such as "zephlane_lib::http::client", or a
// bridged library's own name such as "gtk"), a level, a message and optional key/value fields.
// One process-wide logger, installed by init_logging(), filters them and writes one line per
// record to standard output. Until it is installed, records are dropped.
#pragma once

#include <chrono>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephlane::log {

// Most severe first, so a smaller value is more severe.
enum class Level { Error, Warn, Info, Debug, Trace };

// What a directive lets through: Off nothing, otherwise that level and everything more severe.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

// Field values are owned so callers can pass freshly built strings.
using Field = std::pair<std::string_view, std::string>;
using Fields = std::initializer_list<Field>;

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

// Accepts off, error, warn, info, debug, trace in any letter case.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

struct Directive {
  std::string target;  // empty: applies to every target
  LevelFilter level = LevelFilter::Off;
};

// Either a bare level ("debug") or "target=level". On failure returns nothing and sets `error`.
std::optional<Directive> parse_directive(std::string_view piece, std::string& error);

class Filter {
 public:
  // No directives: nothing is enabled.
  Filter() = default;

  void add(Directive directive);
  const std::vector<Directive>& directives() const { return directives_; }

  // The longest target directive matching `target` (equal, or a parent module of it) decides;
  // failing that the bare-level directive; failing that the record is disabled.
  bool enabled(Level level, std::string_view target) const;

  // Comma-separated directives, empty pieces skipped. Nothing if any piece fails to parse.
  static std::optional<Filter> parse_strict(std::string_view spec);
  // As parse_strict, but a piece that fails is skipped after a line on `warnings`.
  static Filter parse_lenient(std::string_view spec, std::ostream& warnings);

 private:
  std::vector<Directive> directives_;
};

inline constexpr std::string_view kDefaultFilter = "zephlane_lib=info";

struct LogConfig {
  Filter filter;
  bool color = true;
};

// The configuration init_logging() derives from ZEPHLANE_LOG and NO_COLOR; nullptr means unset.
LogConfig config_from_env(const char* zephlane_log, const char* no_color, std::ostream& warnings);

// One output line, newline included. Control bytes in the text are escaped so a record stays
// on one line and, with colour off, the line holds no escape byte.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool color);

// Installs the process-wide logger from the environment, writing to standard output.
// A second call is a fatal error.
void init_logging();

bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  log(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  log(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  log(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  log(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  log(Level::Trace, target, message, fields);
}

// Feeds a record from another library (GTK, WebKit, GLib...) through the same filter and
// output. C libraries often end messages with a newline and may give no domain, so trailing
// line breaks are dropped and an empty target becomes "unknown".
void bridge(Level level, std::string_view target, std::string_view message, Fields fields = {});

// Test hooks: install a logger with an explicit configuration and stream (replacing any
// logger), and remove it again. `out` must outlive the installation.
void install_for_tests(LogConfig config, std::ostream& out);
void reset_for_tests();

}  // namespace zephlane::log
