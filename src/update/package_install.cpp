#include "update/package_install.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/logging.h"
#include "core/unique_fd.h"
#include "platform/own_environment.h"
#include "platform/paths.h"
#include "update/gunzip.h"

namespace zephlane {
namespace {

constexpr const char* kLog = "zephlane_lib::update::package_install";

// Names inside the folder are used relative to one open handle of it, so every step works on
// the same folder even if its path is swapped meanwhile.
UniqueFd open_folder(const std::filesystem::path& executable) {
  UniqueFd dir(::open(folder_of(executable).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw AppError::io_errno(errno);
  return dir;
}

void fail_if(bool failed) {
  if (failed) throw AppError::io_errno(errno);
}

// The two platforms releases are made for (running_platform).
#if defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#else
constexpr std::uint16_t kMachine = EM_X86_64;
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Whether a file starting with `head` is a program this machine runs: an ELF executable (or
// position-independent one) of this class, byte order and architecture. Anything else would
// leave an executable that cannot start.
bool runs_here(std::string_view head) {
  if (head.size() < sizeof(Elf32_Ehdr) || head.substr(0, SELFMAG) != ELFMAG) return false;
  if (static_cast<unsigned char>(head[EI_CLASS]) != kClass ||
      static_cast<unsigned char>(head[EI_DATA]) != kByteOrder ||
      static_cast<unsigned char>(head[EI_VERSION]) != EV_CURRENT) {
    return false;
  }
  // e_type and e_machine follow e_ident in both classes, in the machine's byte order.
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::memcpy(&type, head.data() + EI_NIDENT, sizeof type);
  std::memcpy(&machine, head.data() + EI_NIDENT + sizeof type, sizeof machine);
  return (type == ET_EXEC || type == ET_DYN) && machine == kMachine;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether "<name>.previous" already keeps the program this process runs while the path holds
// something else: an install since start-up put it there, and it is still what to go back to.
bool previous_is_running(int dir, const std::string& previous, const struct stat& at_path,
                         const std::filesystem::path& running_program) {
  struct stat running {};
  struct stat kept {};
  return ::stat(running_program.c_str(), &running) == 0 && !same_file(at_path, running) &&
         ::fstatat(dir, previous.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(kept.st_mode) &&
         same_file(kept, running);
}

}  // namespace

std::filesystem::path previous_executable_path(const std::filesystem::path& executable) {
  std::filesystem::path previous = executable;
  previous += ".previous";
  return previous;
}

void install_package(const std::filesystem::path& package_gz, const std::filesystem::path& executable,
                     const InstallOptions& options) {
  UniqueFd package(::open(package_gz.c_str(), O_RDONLY | O_CLOEXEC));
  fail_if(package.get() < 0);
  UniqueFd dir = open_folder(executable);
  const std::string name = executable.filename().string();
  const std::string previous = previous_executable_path(executable).filename().string();

  struct stat old {};
  fail_if(::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0);
  // Renaming over a link would replace the link, not the program it names.
  if (!S_ISREG(old.st_mode)) {
    throw AppError::io("not a regular file: " + platform::path_to_text_lossy(executable));
  }

  PackageFile unpacked = create_package_file(executable);
  std::string head;  // the first bytes, for the ELF header
  const std::uint64_t size = gunzip(package.get(), options.max_output, [&](std::string_view bytes) {
    if (head.size() < sizeof(Elf64_Ehdr)) head.append(bytes.substr(0, sizeof(Elf64_Ehdr) - head.size()));
    unpacked.write(bytes);
  });
  if (size == 0) throw AppError::io(kDamagedPackageText);
  if (!runs_here(head)) throw AppError::invalid_input(kNotAProgramText);
  fail_if(::fchmod(unpacked.fd(), old.st_mode & 07777) != 0);
  fail_if(::fsync(unpacked.fd()) != 0);
  unpacked.close();
  // A build that passes the header check can still fail to load here, before its main.
  probe_program(unpacked.path(), options.version, options.probe_time_limit);

  if (!previous_is_running(dir.get(), previous, old, options.running_program)) {
    // A stale previous executable (or anything else at that name) gives way; linkat with no
    // flags links the name itself, never through a link.
    fail_if(::unlinkat(dir.get(), previous.c_str(), 0) != 0 && errno != ENOENT);
    fail_if(::linkat(dir.get(), name.c_str(), dir.get(), previous.c_str(), 0) != 0);
  }

  const std::string unpacked_name = unpacked.path().filename().string();
  fail_if(::renameat(dir.get(), unpacked_name.c_str(), dir.get(), name.c_str()) != 0);
  unpacked.release();
  if (::fsync(dir.get()) != 0) {
    const int err = errno;
    log::warn(kLog, "the installed update may not survive a power loss",
              {{"folder", platform::path_to_text_lossy(folder_of(executable))},
               {"error", std::error_code(err, std::generic_category()).message()}});
  }
}

RelaunchFailure relaunch(const std::filesystem::path& executable, char* const argv[]) {
  // The new process decides for itself which of our variables it needs.
  ::execve(executable.c_str(), argv, platform::ChildEnvironment().get());
  RelaunchFailure failure{AppError::io_errno(errno)};
  // Still here: the kernel would not run the new program. The one it replaced goes back.
  try {
    UniqueFd dir = open_folder(executable);
    const std::string name = executable.filename().string();
    const std::string previous = previous_executable_path(executable).filename().string();
    if (::renameat(dir.get(), previous.c_str(), dir.get(), name.c_str()) == 0) {
      failure.put_back = true;
      ::fsync(dir.get());
    } else if (errno != ENOENT) {
      throw AppError::io_errno(errno);
    }
  } catch (const AppError& e) {
    log::warn(kLog, "the replaced executable could not be put back",
              {{"executable", platform::path_to_text_lossy(executable)}, {"error", e.display()}});
    failure.put_back_error = e;
  }
  return failure;
}

void remove_previous_executable(const std::filesystem::path& executable) {
  UniqueFd dir = open_folder(executable);
  const std::string previous = previous_executable_path(executable).filename().string();
  fail_if(::unlinkat(dir.get(), previous.c_str(), 0) != 0 && errno != ENOENT);
}

std::filesystem::path running_executable() {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    fail_if(n < 0);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // possibly cut short: ask again with more room
  }
}

}  // namespace zephlane
