// Installing an update over the executable on real files: the path always holds a whole
// program, the old one is kept as ".previous" until the next good start (or put back when the
// new one cannot start), and every refused package leaves the folder as it was.
#include "update/package_install.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "core/error.h"
#include "local/local_fs_support.h"
#include "support/scoped_env.h"
#include "support/signed_release.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::make_link;
using testing::probe_stand_in;
using testing::program_for_this_machine;
using testing::TempDir;
using testing::write_file;

constexpr const char* kOldProgram = "#!/bin/sh\necho old version\n";
// What the programs of program_for_this_machine report.
const InstallOptions kRelease{.version = "0.3.0"};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string gzip(std::string_view data) {
  z_stream s{};
  if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string zlib_wrapped(std::string_view data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

// Bytes that barely compress, so package and program each span several read buffers.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string text(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "line " + std::to_string(out.size()) + " of the new program\n";
  out.resize(size);
  return out;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
  return st.st_mode & 07777;
}

class PackageInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(exe, kOldProgram);
    fs::permissions(exe, static_cast<fs::perms>(0755));
  }

  fs::path package(const std::string& bytes) {
    const fs::path path = downloads.path() / "package.gz";
    write_file(path, bytes);
    return path;
  }

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) out.insert(entry.path().filename().string());
    return out;
  }

  void expect_unchanged(const std::set<std::string>& expected_names = {"zephlane"}) {
    EXPECT_EQ(read_file(exe), kOldProgram);
    EXPECT_EQ(mode_of(exe), 0755u);
    EXPECT_EQ(names(), expected_names);
  }

  TempDir dir;
  TempDir downloads;
  fs::path exe = dir.path() / "zephlane";
};

TEST_F(PackageInstallTest, ReplacesTheExecutableKeepingItsModeAndTheOldOneAsPrevious) {
  enum class Stale { None, File, LinkOutOfTheFolder };
  struct Case {
    const char* name;
    std::string package;
    std::string program;
    std::uint64_t cap = kPackageOutputCap;
    Stale stale = Stale::None;
    mode_t mode = 0755;
  };
  const std::string small = program_for_this_machine("new");
  const std::string big = program_for_this_machine(noise(300 * 1024));
  const std::string at_cap = program_for_this_machine(text(5000));
  const Case cases[] = {
      {"small program", gzip(small), small},
      {"several read buffers", gzip(big), big},
      {"two gzip members read as one", gzip(program_for_this_machine("first half, ")) + gzip("second half"),
       program_for_this_machine("first half, second half")},
      {"output exactly at the cap", gzip(at_cap), at_cap, at_cap.size()},
      {"a stale previous is replaced", gzip(small), small, kPackageOutputCap, Stale::File},
      {"a link at the previous name is replaced, not followed", gzip(small), small, kPackageOutputCap,
       Stale::LinkOutOfTheFolder},
      {"owner-only mode is kept", gzip(small), small, kPackageOutputCap, Stale::None, 0700},
  };
  const fs::path previous = dir.path() / "zephlane.previous";
  const fs::path outside = downloads.path() / "outside";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(exe, kOldProgram);
    fs::permissions(exe, static_cast<fs::perms>(c.mode));
    write_file(outside, "outside the folder");
    if (c.stale == Stale::File) write_file(previous, "an older version");
    if (c.stale == Stale::LinkOutOfTheFolder) make_link(outside.string(), previous);

    install_package(package(c.package), exe, {.version = "0.3.0", .max_output = c.cap});

    EXPECT_EQ(read_file(exe), c.program);
    EXPECT_EQ(mode_of(exe), c.mode);
    EXPECT_EQ(read_file(previous), kOldProgram);
    EXPECT_FALSE(fs::is_symlink(previous));
    EXPECT_EQ(read_file(outside), "outside the folder");
    EXPECT_EQ(names(), (std::set<std::string>{"zephlane", "zephlane.previous"}));
    EXPECT_TRUE(fs::exists(downloads.path() / "package.gz"));  // the caller's to delete

    remove_previous_executable(exe);
    EXPECT_EQ(names(), std::set<std::string>{"zephlane"});
    EXPECT_EQ(read_file(exe), c.program);
  }
}

TEST_F(PackageInstallTest, ARefusedPackageLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    std::string package;
    std::uint64_t cap = kPackageOutputCap;
  };
  const std::string good = gzip(text(5000));
  auto with_byte_flipped = [&](std::size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    return bytes;
  };
  const Case cases[] = {
      {"corrupt deflate data", with_byte_flipped(good.size() / 2)},
      {"wrong checksum", with_byte_flipped(good.size() - 8)},
      {"wrong length", with_byte_flipped(good.size() - 1)},
      {"cut before the trailer", good.substr(0, good.size() - 8)},
      {"cut inside the data", good.substr(0, good.size() / 2)},
      {"only a header", good.substr(0, 10)},
      {"empty file", ""},
      {"not gzip at all", "#!/bin/sh\necho unpacked\n"},
      {"zlib data without gzip framing", zlib_wrapped(text(5000))},
      {"bytes after the last member", good + "trailing"},
      {"unpacks to nothing", gzip("")},
      {"one byte over the cap", good, 4999},
      {"far over the cap", gzip(std::string(10 * 1024 * 1024, '\0')), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      install_package(package(c.package), exe, {.version = "0.3.0", .max_output = c.cap});
      ADD_FAILURE() << "installed";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppErrorKind::Io);
      EXPECT_EQ(error.payload(), "Gói cập nhật bị hỏng");
    }
    expect_unchanged();
  }
}

// A signed package can still hold what is no program for this machine (random bytes, a tarball, a
// build for another architecture): installed, it would leave an executable that cannot start.
TEST_F(PackageInstallTest, RefusesWhatIsNoProgramForThisMachine) {
  const std::string program = program_for_this_machine(noise(1000));
  auto with = [&](std::size_t at, const auto& value) {
    std::string bytes = program;
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
  };
  std::string tarball(1024, '\0');
  tarball.replace(0, 9, "zephlane\0");
  tarball.replace(257, 6, std::string("ustar\0", 6));
  const struct {
    const char* what;
    std::string unpacked;
  } cases[] = {
      {"4 MiB of random bytes", noise(4 * 1024 * 1024)},
      {"a shell script", "#!/bin/sh\necho new\n"},
      {"a tarball", tarball},
      {"only the start of an ELF header", program.substr(0, 12)},
      {"another architecture", with(offsetof(Elf64_Ehdr, e_machine), std::uint16_t{EM_RISCV})},
      {"another class", with(EI_CLASS, std::uint8_t{ELFCLASS32})},
      {"another byte order", with(EI_DATA, std::uint8_t{ELFDATA2MSB})},
      {"an object file, not a program", with(offsetof(Elf64_Ehdr, e_type), std::uint16_t{ET_REL})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      install_package(package(gzip(c.unpacked)), exe, kRelease);
      ADD_FAILURE() << "installed";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppErrorKind::InvalidInput);
      EXPECT_EQ(error.payload(), "Gói cập nhật không phải là chương trình cho máy này");
    }
    expect_unchanged();
  }
}

// A build can pass the header check and still not run here: the loader refuses it before its
// main (a library this machine lacks, program headers it does not accept), or it fails, hangs
// or answers as another release. Each is refused before anything at the path changes.
TEST_F(PackageInstallTest, AProgramThatDoesNotRunHereAsTheReleaseIsRefused) {
  std::string unloadable = program_for_this_machine("");
  const std::uint16_t no_size = 0;
  std::memcpy(unloadable.data() + offsetof(Elf64_Ehdr, e_phentsize), &no_size, sizeof no_size);
  const fs::path needs_more = downloads.path() / "needs-more";
  write_file(needs_more, program_for_this_machine(""));
  ASSERT_EQ(std::system(("patchelf --add-needed libzephlane-absent.so.1 " + needs_more.string()).c_str()), 0)
      << "patchelf is one of the test packages";
  const struct {
    const char* what;
    std::string program;
    std::string error;
    std::chrono::milliseconds time_limit = kProbeTimeLimit;
    std::string version = "0.3.0";  // the release's, as the update names it
  } cases[] = {
      {"needs a library this machine lacks", read_file(needs_more),
       "Phiên bản mới không chạy được trên máy này (mã thoát 127): error while loading shared libraries: "
       "libzephlane-absent.so.1: cannot open shared object file: No such file or directory"},
      {"program headers no loader accepts", unloadable,
       "Phiên bản mới không chạy được trên máy này: Exec format error (os error 8)"},
      {"exits with another status", probe_stand_in("exit 3"),
       "Phiên bản mới không chạy được trên máy này (mã thoát 3): the stand-in gives up"},
      {"ends by a signal", probe_stand_in("abort"),
       "Phiên bản mới không chạy được trên máy này (dừng bởi tín hiệu 6)"},
      {"reports another version", probe_stand_in("print 0.3.0-rc.1"),
       "Phiên bản mới báo phiên bản \"0.3.0-rc.1\" thay vì 0.3.0"},
      {"reports nothing", probe_stand_in("print "), "Phiên bản mới báo phiên bản \"\" thay vì 0.3.0"},
      {"reports an older release than a tag names", probe_stand_in("print 0.3.0"),
       "Phiên bản mới báo phiên bản \"0.3.0\" thay vì v0.3.1", kProbeTimeLimit, "v0.3.1"},
      {"reports what is not a version", probe_stand_in("print zephlane 0.3.0"),
       "Phiên bản mới báo phiên bản \"zephlane 0.3.0\" thay vì 0.3.0"},
      // It never answers, so a short limit decides nothing a longer one would not.
      {"never answers", probe_stand_in("hang"),
       "Phiên bản mới không chạy được trên máy này (không trả lời sau 1 giây)", std::chrono::seconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      install_package(package(gzip(c.program)), exe,
                      {.version = c.version, .probe_time_limit = c.time_limit});
      ADD_FAILURE() << "installed";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppErrorKind::InvalidInput) << error.display();
      EXPECT_EQ(error.payload(), c.error);
    }
    expect_unchanged();
  }
}

// The release's version and the program's answer are compared as versions: a tag's "v" and build
// metadata name the same release.
TEST_F(PackageInstallTest, AProgramReportingItsReleaseInAnotherSpellingIsInstalled) {
  const struct {
    const char* version;
    const char* prints;
  } cases[] = {
      {"v0.3.0", "0.3.0"}, {"0.3.0+build.7", "0.3.0"}, {"0.3.0", "v0.3.0"}, {"0.3.0-rc.1", "0.3.0-rc.1+7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " printed as " + c.prints);
    const std::string program = probe_stand_in(std::string("print ") + c.prints);
    install_package(package(gzip(program)), exe, {.version = c.version});
    EXPECT_EQ(read_file(exe), program);
  }
}

// The probe runs the new program as a release is run by the updater alone: with the version flag,
// from the root folder, with nothing of this process's environment but the loader's search path.
TEST_F(PackageInstallTest, TheProbeRunsTheProgramInACleanEnvironment) {
  testing::ScopedEnv env;
  env.set("DISPLAY", ":99");
  env.set("XDG_DATA_HOME", dir.path().string());
  const std::string program = probe_stand_in("print-if-clean 0.3.0");
  install_package(package(gzip(program)), exe, kRelease);
  EXPECT_EQ(read_file(exe), program);
}

// Installed again before the restart (the page reloaded and the user installed once more), the
// path takes the newest build while "<name>.previous" keeps what this process runs: the version a
// failed restart must go back to.
TEST_F(PackageInstallTest, ASecondInstallBeforeTheRestartKeepsTheRunningProgramAsPrevious) {
  const fs::path previous = dir.path() / "zephlane.previous";
  write_file(previous, "a stale older version");
  // This process "runs" the old program: a descriptor of it names it as /proc/self/exe would.
  const int running = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  const InstallOptions options{.version = "0.3.0",
                               .running_program = "/proc/self/fd/" + std::to_string(running)};
  const std::string first = program_for_this_machine("first");
  const std::string second = program_for_this_machine("second");

  install_package(package(gzip(first)), exe, options);
  EXPECT_EQ(read_file(previous), kOldProgram);
  install_package(package(gzip(second)), exe, options);
  ::close(running);

  EXPECT_EQ(read_file(exe), second);
  EXPECT_EQ(read_file(previous), kOldProgram);
  EXPECT_EQ(names(), (std::set<std::string>{"zephlane", "zephlane.previous"}));
}

// The restart after an install runs the new program in place of the process; when the kernel will
// not run it (here an ELF header whose program headers no loader accepts, put in place as an
// install leaves it), the old program goes back to the path, and the answer says whether it could.
TEST_F(PackageInstallTest, ARestartThatCannotStartTheNewProgramPutsTheOldOneBack) {
  std::string unloadable = program_for_this_machine(noise(4096));
  const std::uint16_t no_size = 0;
  std::memcpy(unloadable.data() + offsetof(Elf64_Ehdr, e_phentsize), &no_size, sizeof no_size);
  const fs::path previous = dir.path() / "zephlane.previous";
  const std::string exec_error = "Lỗi đọc/ghi tệp: Exec format error (os error 8)";
  const struct {
    const char* what;
    std::function<void()> previous;
    std::string answer;
  } cases[] = {
      {"the old program is kept", [&] { fs::rename(exe, previous); }, exec_error + "|put back|"},
      {"there is nothing to put back", [] {}, exec_error + "||"},
      {"a folder holds the previous name",
       [&] {
         fs::create_directory(previous);
         write_file(previous / "inside", "kept");
       },
       exec_error + "||Lỗi đọc/ghi tệp: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(previous);
    write_file(exe, kOldProgram);
    c.previous();
    write_file(exe, unloadable);
    fs::permissions(exe, static_cast<fs::perms>(0755));

    // In a child: were the program to start, it would replace that process, not the tests'.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      const std::string path = exe.string();
      char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
      const RelaunchFailure failure = relaunch(exe, argv);
      const std::string answer = failure.error.display() + "|" + (failure.put_back ? "put back" : "") + "|" +
                                 (failure.put_back_error ? failure.put_back_error->display() : "");
      (void)!::write(pipe_fds[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(read_file(exe), c.answer.find("|put back|") != std::string::npos ? kOldProgram : unloadable);
  }
  EXPECT_EQ(read_file(previous / "inside"), "kept");
}

TEST_F(PackageInstallTest, AFailureAfterUnpackingStillLeavesTheExecutableAndNoTemporaryFile) {
  // A folder at the previous name cannot give way to the link.
  fs::create_directory(dir.path() / "zephlane.previous");
  write_file(dir.path() / "zephlane.previous" / "inside", "kept");
  EXPECT_THROW(install_package(package(gzip(program_for_this_machine("new program"))), exe, kRelease),
               AppError);
  expect_unchanged({"zephlane", "zephlane.previous"});
  EXPECT_EQ(read_file(dir.path() / "zephlane.previous" / "inside"), "kept");
}

TEST_F(PackageInstallTest, RefusesWhatIsNotAnExecutableToReplace) {
  struct Case {
    const char* name;
    fs::path package;
    fs::path executable;
  };
  const fs::path real = downloads.path() / "real-program";
  write_file(real, kOldProgram);
  make_link(real.string(), dir.path() / "linked");
  const Case cases[] = {
      {"missing package", downloads.path() / "none.gz", exe},
      {"missing executable", package(gzip("new")), dir.path() / "absent"},
      {"executable path is a link", package(gzip("new")), dir.path() / "linked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(install_package(c.package, c.executable, kRelease), AppError);
    expect_unchanged({"linked", "zephlane"});
    EXPECT_EQ(read_file(real), kOldProgram);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "linked"));
  }
}

TEST_F(PackageInstallTest, RemovingThePreviousExecutableNeverFollowsALink) {
  const fs::path outside = downloads.path() / "outside";
  write_file(outside, "not ours");
  make_link(outside.string(), dir.path() / "zephlane.previous");
  remove_previous_executable(exe);
  EXPECT_EQ(names(), std::set<std::string>{"zephlane"});
  EXPECT_EQ(read_file(outside), "not ours");
  // Nothing to remove is not an error.
  EXPECT_NO_THROW(remove_previous_executable(exe));
}

TEST(RunningExecutableTest, NamesTheFileThisProcessRuns) {
  const fs::path path = running_executable();
  EXPECT_TRUE(path.is_absolute()) << path;
  struct stat ours {
  }, named{};
  ASSERT_EQ(::stat("/proc/self/exe", &ours), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0) << path;
  EXPECT_EQ(ours.st_dev, named.st_dev);
  EXPECT_EQ(ours.st_ino, named.st_ino);
}

class PackageInstallPermissionTest : public PackageInstallTest {
 protected:
  void TearDown() override { fs::permissions(dir.path(), fs::perms::owner_all); }
};

TEST_F(PackageInstallPermissionTest, AnUnwritableFolderIsReportedAndNothingChanges) {
  ZEPHLANE_SKIP_AS_ROOT();
  const fs::path package_gz = package(gzip("new program"));
  fs::permissions(dir.path(), static_cast<fs::perms>(0555));
  const std::string expected =
      "Không thể cập nhật: thư mục cài đặt không ghi được (" + dir.path().string() + ")";
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"creating the download", [&] { create_package_file(exe); }},
      {"installing", [&] { install_package(package_gz, exe, kRelease); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "wrote into a read-only folder";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppErrorKind::Io);
      EXPECT_EQ(error.payload(), expected);
    }
    expect_unchanged();
  }
}

}  // namespace
}  // namespace zephlane
