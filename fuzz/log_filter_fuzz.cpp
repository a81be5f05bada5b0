// The logging filter grammar (ZEPHLANE_LOG): the first line as a filter, strictly, leniently and
// as the environment gives it; the second as a record's target to ask the filters about. A
// strict parse that succeeds keeps every piece, so the lenient one agrees with it.
#include <cstdint>
#include <sstream>
#include <string>

#include "core/logging.h"
#include "fuzz_input.h"

using namespace zephlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput in(data, size);
  const std::string spec(in.line());
  const std::string_view target = in.rest();

  std::ostringstream warnings;
  const log::Filter lenient = log::Filter::parse_lenient(spec, warnings);
  const std::optional<log::Filter> strict = log::Filter::parse_strict(spec);
  if (strict && (!warnings.str().empty() || strict->directives().size() != lenient.directives().size())) {
    fuzzing::fail("strict and lenient parses disagree");
  }
  // The environment's value is a C string: it ends at the first NUL byte.
  const log::LogConfig config = log::config_from_env(spec.c_str(), nullptr, warnings);
  for (const log::Level level :
       {log::Level::Error, log::Level::Warn, log::Level::Info, log::Level::Debug, log::Level::Trace}) {
    const bool lenient_on = lenient.enabled(level, target);
    if (strict && strict->enabled(level, target) != lenient_on) fuzzing::fail("filters answer differently");
    (void)config.filter.enabled(level, target);
    // A level lets through everything more severe.
    if (lenient_on && level != log::Level::Error &&
        !lenient.enabled(static_cast<log::Level>(static_cast<int>(level) - 1), target)) {
      fuzzing::fail("a level on with a more severe one off");
    }
  }
  std::string error;
  if (!log::parse_directive(spec, error) && error.empty())
    fuzzing::fail("refused directive without a reason");
  return 0;
}
