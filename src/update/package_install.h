// Putting a downloaded update in place of the running executable. The package (already verified
// by its signature) is unpacked into a hidden file beside the executable, checked to be a program
// for this machine, given the old file's mode, flushed, and run once in its probe mode, which
// must load and report the release's version; the old file keeps a second name,
// "<name>.previous", and the new one is renamed over the executable, so the path always names a
// complete executable, old or new. The next start that succeeds removes the previous one; a
// restart that cannot start the new one puts the previous one back.
//
//   static const auto exe = running_executable();       // at start-up, before anything replaces it
//   install_package(download.path(), exe, {.version = "0.3.0"});  // then restart:
//   RelaunchFailure why = relaunch(exe, argv);            // returns only when the new one did not start
//   ...
//   remove_previous_executable(exe);                      // once the new version has started
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "update/package_file.h"
#include "update/program_probe.h"

namespace zephlane {

// No release of ours comes near this; a package unpacking to more is refused as damaged.
inline constexpr std::uint64_t kPackageOutputCap = 512ull * 1024 * 1024;

inline constexpr const char* kNotAProgramText = "Gói cập nhật không phải là chương trình cho máy này";

struct InstallOptions {
  // The release's version: what the unpacked program must print when probed.
  std::string version;
  std::chrono::milliseconds probe_time_limit = kProbeTimeLimit;
  std::uint64_t max_output = kPackageOutputCap;
  // The program this process runs (stat follows the link to it, even once it is replaced): that
  // one, not an update installed since, is what "<name>.previous" keeps.
  std::filesystem::path running_program = "/proc/self/exe";
};

// Replaces `executable` by the gzip-compressed file `package_gz`, which is left where it is.
// Throws AppError Io "Gói cập nhật bị hỏng" when the package does not unpack completely, unpacks
// to nothing or to more than `max_output` bytes, InvalidInput kNotAProgramText when it unpacks to
// anything but an ELF executable of this machine's architecture and class, the InvalidInput of
// probe_program when it does not run here or reports another version, the folder text of
// create_package_file when the folder refuses new files, and the plain Io error for anything
// else; on every failure the executable is unchanged and no temporary file is left. Once the
// rename is done the update counts as installed: a failure to flush the folder after it is only
// logged. A second install before the restart replaces the first and keeps the previous
// executable that runs.
void install_package(const std::filesystem::path& package_gz, const std::filesystem::path& executable,
                     const InstallOptions& options);

// Why a restart did not start the program at the path, and what became of the one it replaced.
struct RelaunchFailure {
  AppError error;
  // The replaced program is back at the path.
  bool put_back = false;
  // Why it could not be put back; none when it was, or when there was none to put back.
  std::optional<AppError> put_back_error;
};

// Runs `executable` in place of this process (execv with `argv`), as the restart after an install
// does. Returns only when that failed: the program the install replaced is then put back from
// "<name>.previous", so that the path holds the running version again, and the answer says why
// the new one could not start and whether the old one is back.
RelaunchFailure relaunch(const std::filesystem::path& executable, char* const argv[]);

// "<name>.previous" beside the executable: the program this process runs, once an install has
// replaced it at the path.
std::filesystem::path previous_executable_path(const std::filesystem::path& executable);

// Deletes the previous executable if there is one; a link at that name is itself deleted, never
// what it points to. Throws AppError Io when something there cannot be deleted.
void remove_previous_executable(const std::filesystem::path& executable);

// The path the process was started from. Once the file is replaced the kernel answers the old
// path with " (deleted)" appended, so the caller reads it once at start-up and keeps it.
// Throws AppError Io.
std::filesystem::path running_executable();

}  // namespace zephlane
