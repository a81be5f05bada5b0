// The test CA and server certificate, made with the `openssl` command once per process.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_google.h"

// The spawned openssl inherits this process's environment, so PATH decides which openssl runs.
extern char** environ;

namespace zephlane::fakes {
namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream is checked after writing, so a failed open or a short write both throw.
  if (!out) throw std::runtime_error("TestPki: cannot write " + path);
}

std::string read_text(const std::string& path) {
  // A file that cannot be opened yields an empty string rather than an exception.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `openssl` with the given arguments, its output going to a log in `dir` so a failure
// can say why.
void run_openssl(const std::string& dir, std::vector<std::string> args) {
  const std::string log = dir + "/openssl.log";
  // After this insert argv[0] is the program name, and args[1] is the openssl subcommand named in
  // the error below.
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  // The pointers stay valid only while args is not changed again.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads nothing, and its stdout and stderr both append to one log, so output from
  // earlier runs stays in it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("TestPki: cannot run openssl (is it installed?)");

  int status = 0;
  // Retries when a signal interrupts the wait, so the child is still reaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("TestPki: waitpid failed");
  }
  // Death by a signal or any nonzero exit throws, with the whole log attached.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("TestPki: openssl " + args[1] + " failed:\n" + read_text(log));
  }
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six Xs in place.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zephlane-pki-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("TestPki: mkdtemp failed for " + templ);
  return templ;
}

// Removes the folder when the process ends normally.
struct DirRemover {
  std::string dir;
  ~DirRemover() {
    std::error_code ignored;
    // Errors are ignored, since a destructor at exit has nowhere to report them.
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

TestPki::TestPki() {
  dir_ = make_temp_dir();
  ca_file_ = dir_ + "/ca.pem";
  cert_file_ = dir_ + "/server.pem";
  key_file_ = dir_ + "/server.key";
  const std::string ca_key = dir_ + "/ca.key";
  const std::string csr = dir_ + "/server.csr";
  const std::string ext = dir_ + "/server.ext";

  // P-256 keys: quick to make, and accepted by every TLS stack the clients use.
  run_openssl(dir_, {"req",
                     "-x509",
                     "-newkey",
                     "ec",
                     "-pkeyopt",
                     "ec_paramgen_curve:prime256v1",
                     "-nodes",
                     "-keyout",
                     ca_key,
                     "-out",
                     ca_file_,
                     "-days",
                     "3650",
                     "-subj",
                     "/CN=Zephlane Test CA",
                     "-addext",
                     "basicConstraints=critical,CA:TRUE",
                     "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign",
                     "-addext",
                     "subjectKeyIdentifier=hash"});
  // This key is signed by the CA below rather than self-signed, so the CA must already exist.
  run_openssl(dir_, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", key_file_, "-out", csr, "-subj", "/CN=localhost"});
  write_text(ext,
             "basicConstraints=critical,CA:FALSE\n"
             "keyUsage=critical,digitalSignature,keyEncipherment\n"
             "extendedKeyUsage=serverAuth\n"
             "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
             "subjectKeyIdentifier=hash\n"
             "authorityKeyIdentifier=keyid,issuer\n");
  // -CAcreateserial makes ca.srl in the same folder the first time it is needed.
  run_openssl(dir_,
              {"x509", "-req", "-in", csr, "-CA", ca_file_, "-CAkey", ca_key, "-CAcreateserial", "-CAserial",
               dir_ + "/ca.srl", "-days", "825", "-sha256", "-extfile", ext, "-out", cert_file_});
}

const TestPki& TestPki::get() {
  static const TestPki pki;  // C++ makes this initialisation thread-safe
  // Made after pki, the remover is destroyed before it at exit and deletes the folder once per
  // process.
  static const DirRemover remover{pki.dir()};
  return pki;
}

}  // namespace zephlane::fakes
