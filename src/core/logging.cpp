// Line formatting and the process-wide logger.
#include "core/logging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

namespace zephlane::log {
namespace {

// ANSI escape sequences: reset ends a colour, dim marks the target.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

// Red, yellow, green, blue and magenta by severity; the empty fallback covers a Level value
// outside the enum.
std::string_view level_color(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
  }
  return "";
}

// Line breaks would split a record and ESC would let text drive the terminal, so control
// bytes (tab aside) are written out as escapes.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Flooring to days splits the time into a date and the microseconds since midnight, in UTC since
  // system_clock counts from the Unix epoch.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{floor<microseconds>(time - day)};
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ",
                        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                        static_cast<long long>(clock.subseconds().count()));
  // snprintf returns a negative count on failure, and nothing is appended then.
  out.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The filter and colour flag are fixed at construction; only writes to the stream need the mutex.
struct Logger {
  Logger(LogConfig config, std::ostream& out)
      : filter(std::move(config.filter)), color(config.color), out(out) {}

  const Filter filter;
  const bool color;
  std::ostream& out;
  std::mutex write_mutex;
};

// Never destroyed, so threads still logging during shutdown do not touch a dead object.
std::atomic<std::shared_ptr<Logger>>& current_logger() {
  static auto* logger = new std::atomic<std::shared_ptr<Logger>>();
  return *logger;
}

void write_record(Level level, std::string_view target, std::string_view message, Fields fields) {
  // Holding the loaded shared_ptr keeps this logger alive through the whole write even if a test
  // hook replaces it meanwhile.
  std::shared_ptr<Logger> logger = current_logger().load();
  // The filter is checked before formatting, so disabled records cost no string building.
  if (!logger || !logger->filter.enabled(level, target)) return;
  std::string line = format_line(std::chrono::system_clock::now(), level, target, message,
                                 std::span<const Field>(fields.begin(), fields.size()), logger->color);
  // One write per line under the lock keeps lines from different threads whole.
  std::lock_guard lock(logger->write_mutex);
  logger->out.write(line.data(), static_cast<std::streamsize>(line.size()));
  logger->out.flush();
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool color) {
  std::string line;
  line.reserve(64 + target.size() + message.size());
  append_timestamp(line, time);
  line += ' ';
  if (color) line += level_color(level);
  std::string_view name = level_name(level);
  // Level names are right-aligned in five columns: "INFO" gets one leading space, "ERROR" none.
  line.append(5 - std::min<std::size_t>(name.size(), 5), ' ');
  line += name;
  if (color) line += kReset;
  line += ' ';
  if (color) line += kDim;
  append_escaped(line, target);
  if (color) line += kReset;
  line += ": ";
  append_escaped(line, message);
  for (const auto& [key, value] : fields) {
    line += ' ';
    append_escaped(line, key);
    line += '=';
    append_escaped(line, value);
  }
  line += '\n';
  return line;
}

void init_logging() {
  // Warnings about a bad ZEPHLANE_LOG go to standard error, while records go to standard output.
  LogConfig config = config_from_env(std::getenv("ZEPHLANE_LOG"), std::getenv("NO_COLOR"), std::cerr);
  auto logger = std::make_shared<Logger>(std::move(config), std::cout);
  std::shared_ptr<Logger> none;
  // compare_exchange_strong installs only when no logger is present, so two concurrent first calls
  // cannot both succeed.
  if (!current_logger().compare_exchange_strong(none, logger)) {
    std::fputs("zephlane: init_logging() called twice: a logger is already installed\n", stderr);
    std::abort();
  }
}

bool enabled(Level level, std::string_view target) {
  std::shared_ptr<Logger> logger = current_logger().load();
  return logger && logger->filter.enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message, Fields fields) {
  write_record(level, target, message, fields);
}

void bridge(Level level, std::string_view target, std::string_view message, Fields fields) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  write_record(level, target.empty() ? std::string_view("unknown") : target, message, fields);
}

void install_for_tests(LogConfig config, std::ostream& out) {
  // store replaces any installed logger, unlike init_logging; threads already holding the old one
  // keep it until their write ends.
  current_logger().store(std::make_shared<Logger>(std::move(config), out));
}

void reset_for_tests() {
  // With no logger, enabled answers false and every record is dropped.
  current_logger().store(nullptr);
}

}  // namespace zephlane::log
