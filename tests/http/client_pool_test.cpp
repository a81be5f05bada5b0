// The client pool: roots from the environment, its slots, round robin and user agents.
#include <gtest/gtest.h>

#include <set>

#include "http/client_pool.h"
#include "http/root_store.h"
#include "http_test_support.h"

namespace zephlane::http {
namespace {

using testing::read_file;
using testing::TempFile;

// Clears both variables for the test and restores them afterwards.
struct CertEnv {
  zephlane::testing::ScopedEnv vars;
  CertEnv() { vars.unset("SSL_CERT_FILE").unset("CURL_CA_BUNDLE"); }
};

// Each case starts from both variables unset and counts the extra roots read from them.
// SSL_CERT_FILE is taken first and then decides alone: a missing file or one that is not text
// gives no roots, with no fall back to CURL_CA_BUNDLE. A value that is itself not UTF-8 is passed
// over, so the last case still gets its one root from CURL_CA_BUNDLE.
TEST(HttpClientPoolRoots, EnvironmentNamesTheRootFile) {
  const std::string ca = fakes::TestPki::get().ca_file();
  // The test CA's PEM with two bytes appended that cannot occur in UTF-8, so the file reads fine
  // but is refused as text.
  const TempFile not_utf8(read_file(ca) + "\xff\xfe\n");
  const std::string missing = "/nonexistent/zephlane/ca.pem";
  struct Case {
    const char* name;
    std::optional<std::string> ssl_cert_file, curl_ca_bundle;
    std::size_t roots;
  };
  const std::vector<Case> cases = {
      {"neither set", std::nullopt, std::nullopt, 0},
      {"SSL_CERT_FILE", ca, std::nullopt, 1},
      {"CURL_CA_BUNDLE", std::nullopt, ca, 1},
      {"SSL_CERT_FILE wins over CURL_CA_BUNDLE even unreadable", missing, ca, 0},
      {"SSL_CERT_FILE that is not UTF-8 text", not_utf8.path(), std::nullopt, 0},
      {"SSL_CERT_FILE value that is not UTF-8", std::string("/tmp/\xff.pem"), ca, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertEnv env;
    if (c.ssl_cert_file) env.vars.set("SSL_CERT_FILE", *c.ssl_cert_file);
    if (c.curl_ca_bundle) env.vars.set("CURL_CA_BUNDLE", *c.curl_ca_bundle);
    EXPECT_EQ(extra_roots_from_env().size(), c.roots);
  }
}

// The fake's certificate chains only to the test CA. The first pool, built with neither variable
// set, must fail to connect, and a pool built after SSL_CERT_FILE names that CA reaches the same
// URL.
TEST(HttpClientPoolRoots, TestCaIsTrustedOnlyWhenNamed) {
  fakes::FakeGoogle fake;
  const Request request{.url = fake.base_url() + "/drive/v3/about",
                        .headers = {{"Authorization", "Bearer t"}}};
  CertEnv env;
  try {
    build_client_pool().meta->send(request);
    ADD_FAILURE() << "the fake's certificate must not be trusted without the test CA";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Connect) << e.message();
  }

  env.vars.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
  EXPECT_EQ(build_client_pool().meta->send(request).status, 200);
}

TEST(HttpClientPoolRoots, SystemRootsStayBesideTheExtraOnes) {
  // The system bundle is loaded once for every connection; extra roots never replace it.
  const std::size_t system = RootStore({}).certificate_count();
  // More than 50 shows a real system bundle was loaded rather than an empty store. One extra root
  // then gives exactly one more, so extra roots are counted beside the system ones.
  EXPECT_GT(system, 50u);
  EXPECT_EQ(RootStore({read_file(fakes::TestPki::get().ca_file())}).certificate_count(), system + 1);
}

TEST(HttpClientPoolRoots, CertificateBlockThatDoesNotDecodeFailsTheBuild) {
  // A good CA followed by a block that does not decode. The whole pool build throws rather than
  // keeping the good root and skipping the bad block.
  const TempFile bundle(read_file(fakes::TestPki::get().ca_file()) +
                        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
  CertEnv env;
  env.vars.set("SSL_CERT_FILE", bundle.path());
  EXPECT_THROW(build_client_pool(), HttpBuildError);
}

// Twelve slots of each kind plus the meta client make 25 distinct clients, each with the stall
// time-out passed in. The _at accessors wrap the index around the slot count: h2_at(27) is h2[3].
TEST(HttpClientPool, SlotsAndRoundRobin) {
  CertEnv env;
  const HttpClientPool pool = build_client_pool({.stall_timeout = std::chrono::milliseconds(1234)});
  ASSERT_EQ(pool.h2.size(), 12u);
  ASSERT_EQ(pool.h3.size(), 12u);
  EXPECT_TRUE(pool.http3_usable->load());
  std::set<const HttpClient*> distinct{pool.meta.get()};
  for (std::size_t i = 0; i < 12; ++i) {
    distinct.insert(pool.h2[i].get());
    // Each HTTP/3 slot is a client of its own that speaks only HTTP/3.
    EXPECT_NE(pool.h3[i], pool.h2[i]);
    EXPECT_EQ(pool.h3[i]->settings().version, HttpVersion::Http3Only);
    EXPECT_EQ(pool.h3[i]->settings().stall_timeout, std::chrono::milliseconds(1234));
    EXPECT_EQ(pool.h3_at(i + 12), pool.h3[i]);
    EXPECT_EQ(pool.h2_at(i + 24), pool.h2[i]);
    EXPECT_EQ(pool.h2[i]->settings().stall_timeout, std::chrono::milliseconds(1234));
  }
  for (const auto& h3 : pool.h3) distinct.insert(h3.get());
  EXPECT_EQ(distinct.size(), 25u);
  EXPECT_EQ(pool.meta->settings().stall_timeout, std::chrono::milliseconds(1234));

  // Copies share the counter.
  const HttpClientPool copy = pool;
  std::vector<std::size_t> seen;
  // Calls alternate between the pool and its copy. One shared counter yields 0 through 11 and then
  // wraps to 0; separate counters would have yielded 0, 0, 1, 1, 2 and so on.
  for (int i = 0; i < 13; ++i) seen.push_back(i % 2 == 0 ? pool.next_index() : copy.next_index());
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
}

TEST(HttpClientPool, Http3ClientIsBuiltWithAShortConnectTimeout) {
  // With no extra roots the HTTP/3 settings carry the 6 second connect time-out and build; only
  // the undecodable root added below makes the build throw.
  const ClientSettings h3 = h3_client_settings({});
  EXPECT_EQ(h3.version, HttpVersion::Http3Only);
  EXPECT_EQ(h3.connect_timeout, std::chrono::seconds(6));
  EXPECT_NO_THROW(HttpClient::build(h3));
  // A root that does not decode fails the build, as for the other clients.
  ClientSettings broken = h3;
  broken.extra_roots_pem = {
      "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n"};
  EXPECT_THROW(HttpClient::build(broken), HttpBuildError);
}

TEST(HttpClientPool, EachClientKindSendsItsUserAgent) {
  fakes::FakeGoogle fake;
  CertEnv env;
  env.vars.set("SSL_CERT_FILE", fakes::TestPki::get().ca_file());
  // The first request goes through an HTTP/2 slot and the second through meta, so the log holds
  // them in that order; the HTTP/3 agent is checked on its settings alone.
  const HttpClientPool pool = build_client_pool();
  const Request request{.url = fake.base_url() + "/drive/v3/about"};
  pool.h2_at(3)->send(request);
  pool.meta->send(request);
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("user-agent"), "Zephlane/0.2 (Linux; Desktop)");
  EXPECT_EQ(log[1].header("user-agent"), "Zephlane/0.2 (Linux; Desktop; Meta)");
  EXPECT_EQ(h3_client_settings({}).user_agent, "Zephlane/0.2 (Linux; Desktop; HTTP3)");
}

}  // namespace
}  // namespace zephlane::http
