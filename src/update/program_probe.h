// Trying the program an update brought before it replaces ours. The same executable started
// with kVersionProbeFlag prints its version and exits before it opens a window or touches the
// data folder; the dynamic loader has loaded every library it links by then (all its symbols
// bound at once, too), so a build that cannot load on this machine (a library it lacks, a newer C
// library) fails here instead of at the restart.
//
//   probe_program(unpacked, "0.3.0");  // throws AppError InvalidInput when it is not fit to run
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace zephlane {

// The flag every release answers with its version alone on standard output, and exit status 0.
inline constexpr const char* kVersionProbeFlag = "--version";

// Far above the time a loaded machine needs to load the libraries and print a line.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{15000};

// Runs `program` with kVersionProbeFlag, from "/", with standard input empty, in a process group
// of its own and an environment holding only what steers the dynamic loader. Returns when it
// exits with status 0 having printed `version` (white space around it aside), compared as
// semantic versions: a leading "v" and build metadata do not count. Otherwise throws
// AppError InvalidInput saying why: it could not be started, exited with another status (with
// the last line it wrote to standard error), was ended by a signal, printed another version, or
// was still running after `time_limit`, when it and its process group are killed.
void probe_program(const std::filesystem::path& program, const std::string& version,
                   std::chrono::milliseconds time_limit = kProbeTimeLimit);

}  // namespace zephlane
