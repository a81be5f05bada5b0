// Every kind of client the app sends with (the pool's HTTP/2, HTTP/3 and metadata clients, and the
// updater's) refuses a server whose certificate the system does not vouch for: one from a CA it
// does not trust (the fake's test CA, caddy's internal CA), a self-signed one, or one for another
// host name from a CA it does trust. The request fails to connect and nothing of it, neither the
// token nor the body, reaches the server. With the server's root trusted, the same clients get
// through, so the refusal is the certificate's doing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>

#include "fakes/fake_google.h"
#include "http/client_pool.h"
#include "http_test_support.h"
#include "support/caddy_proxy.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "update/update_client.h"

namespace zephlane::http {
namespace {

using zephlane::testing::CaddyProxy;
using zephlane::testing::TempDir;
namespace fs = std::filesystem;

constexpr const char* kUntrustedToken = "untrusted-server-token-5b1e";
constexpr const char* kBody = "untrusted-server-body-90c4";

void openssl(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/openssl");
  pid_t pid = zephlane::testing::spawn_child(std::move(args), dir / "openssl.log");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("openssl failed:\n" + testing::read_file((dir / "openssl.log").string()));
}

// A self-signed certificate for localhost and 127.0.0.1, and one for "wrong.example" only, signed
// by the fake's test CA.
struct HostileCertificates {
  TempDir dir;
  CaddyProxy::Certificate self_signed{dir.path() / "self.pem", dir.path() / "self.key"};
  CaddyProxy::Certificate wrong_host{dir.path() / "wrong.pem", dir.path() / "wrong.key"};

  HostileCertificates() {
    const std::vector<std::string> p256 = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes"};
    std::vector<std::string> self = {"req", "-x509"};
    self.insert(self.end(), p256.begin(), p256.end());
    self.insert(self.end(),
                {"-keyout", self_signed.key_file, "-out", self_signed.chain_file, "-days", "2", "-subj",
                 "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    openssl(dir.path(), self);

    const fs::path csr = dir.path() / "wrong.csr", ext = dir.path() / "wrong.ext";
    std::vector<std::string> request = {"req", "-new"};
    request.insert(request.end(), p256.begin(), p256.end());
    request.insert(request.end(),
                   {"-keyout", wrong_host.key_file, "-out", csr, "-subj", "/CN=wrong.example"});
    openssl(dir.path(), request);
    std::ofstream(ext) << "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n"
                          "subjectAltName=DNS:wrong.example\n";
    const fakes::TestPki& pki = fakes::TestPki::get();
    openssl(dir.path(), {"x509", "-req", "-in", csr, "-CA", pki.ca_file(), "-CAkey", pki.dir() + "/ca.key",
                         "-CAserial", (dir.path() / "ca.srl").string(), "-CAcreateserial", "-days", "2",
                         "-extfile", ext, "-out", wrong_host.chain_file});
  }
};

struct ClientKind {
  const char* name;
  bool quic;
  std::function<std::shared_ptr<HttpClient>()> build;  // from the environment's roots, as the app does
};

const std::vector<ClientKind>& client_kinds() {
  static const std::vector<ClientKind> kinds = {
      {"h2", false, [] { return build_client_pool().h2_at(0); }},
      {"h3", true, [] { return build_client_pool().h3_at(0); }},
      {"meta", false, [] { return build_client_pool().meta; }},
      {"update", false, [] { return build_update_client(); }},
  };
  return kinds;
}

// A request carrying a token and a body, as an upload's first one does.
Request secret_request(const std::string& base_url) {
  return {.method = "POST",
          .url = base_url + "/upload/drive/v3/files?uploadType=resumable",
          .headers = {{"Authorization", std::string("Bearer ") + kUntrustedToken},
                      {"Content-Type", "application/json"}},
          .body = std::string(kBody)};
}

TEST(UntrustedCertificate, EveryClientKindRefusesAndSendsNothing) {
  const HostileCertificates certs;
  fakes::FakeGoogle fake;
  struct Server {
    const char* name;
    std::optional<CaddyProxy::Certificate> caddy_serves;  // none: the fake itself, over TCP only
    bool behind_caddy;
    std::optional<std::string> trusted;  // SSL_CERT_FILE while the request must fail
  };
  const Server servers[] = {
      {"the fake, signed by the test CA that is not trusted", std::nullopt, false, std::nullopt},
      {"caddy over HTTP/3, signed by its own CA that is not trusted", std::nullopt, true, std::nullopt},
      {"caddy over HTTP/3 with a self-signed certificate", certs.self_signed, true, std::nullopt},
      {"caddy over HTTP/3 with a trusted certificate for another host", certs.wrong_host, true,
       fakes::TestPki::get().ca_file()},
  };
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    std::optional<CaddyProxy> caddy;
    if (s.behind_caddy) caddy.emplace(fake.port(), CaddyProxy::Udp::Http3, s.caddy_serves);
    const std::string base = caddy ? caddy->base_url() : fake.base_url();
    // The root that does vouch for the server, for the check that it is reachable at all.
    std::optional<std::string> root;
    if (!s.behind_caddy)
      root = fakes::TestPki::get().ca_file();
    else if (!s.caddy_serves)
      root = caddy->root_ca_file();
    else if (s.caddy_serves->chain_file == certs.self_signed.chain_file)
      root = certs.self_signed.chain_file.string();

    for (const ClientKind& kind : client_kinds()) {
      if (kind.quic && !caddy) continue;  // the fake has no UDP side
      SCOPED_TRACE(kind.name);
      fake.clear_requests();
      {
        zephlane::testing::ScopedEnv env;
        env.unset("SSL_CERT_FILE").unset("CURL_CA_BUNDLE");
        if (s.trusted) env.set("SSL_CERT_FILE", *s.trusted);
        const HttpError error = testing::send_expecting_error(*kind.build(), secret_request(base));
        EXPECT_EQ(error.kind(), ErrorKind::Connect) << error.what();
      }
      EXPECT_TRUE(fake.requests().empty());
      if (caddy) {
        const std::string log = testing::read_file(caddy->log_file().string());
        EXPECT_EQ(log.find(kUntrustedToken), std::string::npos);
        EXPECT_EQ(log.find(kBody), std::string::npos);
      }

      if (!root) continue;  // a name the certificate does not hold cannot be reached by its own name here
      zephlane::testing::ScopedEnv env;
      env.unset("CURL_CA_BUNDLE").set("SSL_CERT_FILE", *root);
      EXPECT_NO_THROW(kind.build()->send(secret_request(base)));
      const auto log = fake.requests();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].header("authorization"), std::string("Bearer ") + kUntrustedToken);
    }
  }
}

}  // namespace
}  // namespace zephlane::http
