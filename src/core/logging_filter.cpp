// Levels, filter directives and the configuration read from the environment.
#include <ostream>

#include "core/logging.h"
#include "core/utf8.h"

namespace zephlane::log {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Strips only the six ASCII blanks from both ends. It returns a view into the caller's storage, so
// the result must not outlive the input.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Only `text` is folded, and only A-Z, so `lower` must already be lower case; any byte of 0x80 or
// above must match exactly.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Calls `on_piece` with each comma-separated piece that is not blank, untrimmed: "info,,debug,"
// gives two calls, and text with no comma gives one piece.
template <typename OnPiece>
void for_each_piece(std::string_view spec, OnPiece on_piece) {
  while (true) {
    std::size_t comma = spec.find(',');
    std::string_view piece = spec.substr(0, comma);
    if (!trim(piece).empty()) on_piece(piece);
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

// Case-insensitive but otherwise exact, so " info" fails unless the caller trims first.
std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  static constexpr std::pair<std::string_view, LevelFilter> kNames[] = {
      {"off", LevelFilter::Off},   {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info}, {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
  };
  for (const auto& [name, filter] : kNames) {
    if (equals_ignoring_case(text, name)) return filter;
  }
  return std::nullopt;
}

// Splits at the first `=`: " net = Debug " gives target "net" with Debug, and a piece with no `=`
// gives an empty target, which enabled treats as the fallback. `error` is written only when
// nullopt is returned.
std::optional<Directive> parse_directive(std::string_view piece, std::string& error) {
  std::string_view text = trim(piece);
  std::size_t eq = text.find('=');
  std::string_view target = eq == std::string_view::npos ? std::string_view{} : trim(text.substr(0, eq));
  std::string_view level = eq == std::string_view::npos ? text : trim(text.substr(eq + 1));

  if (eq != std::string_view::npos) {
    // In "a=b=c" the level is "b=c", so this reports the extra `=` rather than a bad level.
    if (level.find('=') != std::string_view::npos) {
      error = "expected a level or `target=level`, found more than one `=`";
      return std::nullopt;
    }
    if (target.empty()) {
      error = "missing target before `=`";
      return std::nullopt;
    }
    for (char c : target) {
      if (is_space(c)) {
        error = "invalid target `" + std::string(target) + "`";
        return std::nullopt;
      }
    }
  }
  std::optional<LevelFilter> parsed = parse_level_filter(level);
  if (!parsed) {
    error = "invalid level `" + std::string(level) + "`, expected off, error, warn, info, debug or trace" +
            (eq == std::string_view::npos ? " (or `target=level`)" : "");
    return std::nullopt;
  }
  return Directive{std::string(target), *parsed};
}

void Filter::add(Directive directive) {
  directives_.push_back(std::move(directive));
}

// The last bare directive is the fallback. Among targeted ones that cover `target` the longest
// wins, and `>=` lets a later one of equal length replace an earlier one. With
// "warn,zephlane_lib=info,zephlane_lib::http=trace", target "zephlane_lib::http::pool" is decided
// by trace and "other" by warn.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* bare = nullptr;
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (d.target.empty()) {
      bare = &d;
      continue;
    }
    // "zephlane_lib" covers "zephlane_lib::http" but not "zephlane_library".
    bool matches = target.starts_with(d.target) &&
                   (target.size() == d.target.size() || target.substr(d.target.size()).starts_with("::"));
    // A later directive for the same target overrides an earlier one.
    if (matches && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  const Directive* decides = best != nullptr ? best : bare;
  // With no directive at all, as from an empty spec, every level is off.
  if (decides == nullptr) return false;
  // A level is enabled when its number plus one is at most the filter's number; this pairs each
  // Level with the LevelFilter numbered one above it.
  return static_cast<int>(level) + 1 <= static_cast<int>(decides->level);
}

// One bad piece rejects the whole spec, good pieces included, and the error text is dropped. An
// empty or blank spec gives a filter with no directives.
std::optional<Filter> Filter::parse_strict(std::string_view spec) {
  Filter filter;
  bool ok = true;
  for_each_piece(spec, [&](std::string_view piece) {
    std::string error;
    if (auto directive = parse_directive(piece, error)) {
      filter.add(std::move(*directive));
    } else {
      ok = false;
    }
  });
  if (!ok) return std::nullopt;
  return filter;
}

// Each bad piece is reported on one line, quoted as written, and skipped.
Filter Filter::parse_lenient(std::string_view spec, std::ostream& warnings) {
  Filter filter;
  for_each_piece(spec, [&](std::string_view piece) {
    std::string error;
    if (auto directive = parse_directive(piece, error)) {
      filter.add(std::move(*directive));
    } else {
      warnings << "ignoring `" << piece << "`: " << error << '\n';
    }
  });
  return filter;
}

LogConfig config_from_env(const char* zephlane_log, const char* no_color, std::ostream& warnings) {
  LogConfig config;
  // Colour goes off only for a value that is set, non-empty and valid UTF-8.
  config.color = !(no_color != nullptr && no_color[0] != '\0' && is_valid_utf8(no_color));

  std::optional<Filter> from_env;
  // A value that is not valid UTF-8 counts as unset.
  if (zephlane_log != nullptr && is_valid_utf8(zephlane_log)) {
    // Set but empty yields a filter with no directives: the user asked for silence.
    from_env = Filter::parse_strict(zephlane_log);
  }
  // A rejected spec also falls back to the default. The default is parsed leniently, so any fault
  // in it only writes warnings.
  config.filter = from_env ? std::move(*from_env) : Filter::parse_lenient(kDefaultFilter, warnings);
  return config;
}

}  // namespace zephlane::log
