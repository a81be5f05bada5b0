// A real caddy in front of the fake Google server, driven with our HTTP client: what the fake
// answers (ranges, scripted statuses, cut bodies, capped speed) must reach the client unchanged.
#include "support/caddy_proxy.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_google.h"
#include "http/http_client.h"
#include "http/http_error.h"

namespace zephlane::testing {
namespace {

using fakes::FakeGoogle;
using fakes::Fault;
using fakes::RangeAnswer;
using http::HttpClient;
using http::HttpError;
using http::Request;
using http::Response;

const http::HeaderList kBearer = {{"Authorization", "Bearer t"}};

// Bytes that differ from their neighbours, so a slice from a wrong offset cannot pass for the right one.
std::string patterned(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return out;
}

std::shared_ptr<HttpClient> client_for(const CaddyProxy& proxy) {
  http::ClientSettings settings;
  settings.extra_roots_pem = caddy_roots(proxy);
  return HttpClient::build(std::move(settings));
}

TEST(CaddyProxy, RangedMediaCrossesOverHttp2WithHeadersIntact) {
  FakeGoogle fake;
  const std::string bytes = patterned(300000);
  fake.seed_file_content("big", bytes);
  CaddyProxy proxy(fake.port());
  const auto client = client_for(proxy);

  http::HeaderList headers = kBearer;
  headers.emplace_back("Range", "bytes=1000-200999");
  const Response r =
      client->send({.url = proxy.base_url() + "/drive/v3/files/big?alt=media", .headers = headers});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.http_version, "H2");
  EXPECT_EQ(r.header("Content-Range").value_or(""), "bytes 1000-200999/300000");
  EXPECT_EQ(r.body.size(), 200000u);
  EXPECT_TRUE(r.body == bytes.substr(1000, 200000)) << "the body differs from the asked slice";

  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);  // caddy answers its own readiness probe
  EXPECT_EQ(log[0].path, "/drive/v3/files/big");
  EXPECT_EQ(log[0].query, "alt=media");
  EXPECT_EQ(log[0].header("range"), "bytes=1000-200999");
  EXPECT_EQ(log[0].header("authorization"), "Bearer t");
  EXPECT_EQ(log[0].status, 206);

  // The same roots let one client reach the fake directly too.
  EXPECT_EQ(client->send({.url = fake.drive_api_url() + "/about", .headers = kBearer}).status, 200);
}

TEST(CaddyProxy, ScriptedFaultsReachTheClient) {
  struct Case {
    std::string name;
    Fault fault;
    // The answer the client must see; unset: the exchange must fail.
    std::function<void(const Response&)> check;
  };
  const std::vector<Case> cases = {
      {"scripted status",
       {.status = 503, .body = R"({"error":{"code":503}})"},
       [](const Response& r) {
         EXPECT_EQ(r.status, 503);
         EXPECT_EQ(r.body, R"({"error":{"code":503}})");
       }},
      {"bent range",
       {.range_answer = RangeAnswer::WrongOffset},
       [](const Response& r) {
         EXPECT_EQ(r.status, 206);
         EXPECT_EQ(r.header("Content-Range").value_or(""), "bytes 3-6/10");
         EXPECT_EQ(r.body, "3456");
       }},
      {"connection reset mid-body", {.truncate_after = 3}, nullptr},
  };
  FakeGoogle fake;
  fake.seed_file_content("f", "0123456789");
  CaddyProxy proxy(fake.port());
  const auto client = client_for(proxy);
  http::HeaderList headers = kBearer;
  headers.emplace_back("Range", "bytes=2-5");
  const Request request{.url = proxy.base_url() + "/drive/v3/files/f?alt=media", .headers = headers};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.push_fault("GET /drive/v3/files/f", c.fault);
    if (c.check) {
      c.check(client->send(request));
    } else {
      try {
        const Response r = client->send(request);
        ADD_FAILURE() << "a cut body passed as an answer: status " << r.status << ", " << r.body.size()
                      << " bytes";
      } catch (const HttpError& e) {
        SCOPED_TRACE(e.what());
      }
    }
    const Response after = client->send(request);
    EXPECT_EQ(after.status, 206);
    EXPECT_EQ(after.body, "2345");
  }
}

// Caddy passes each slice on as it comes: the first bytes reach the client while the fake is still
// sending, and the capped transfer completes whole.
TEST(CaddyProxy, StreamsACappedBodyAsItArrives) {
  FakeGoogle fake;
  const std::string bytes = patterned(768 * 1024);
  fake.seed_file_content("capped", bytes);
  fake.set_bandwidth_cap(256 * 1024);
  CaddyProxy proxy(fake.port());
  const auto client = client_for(proxy);

  std::string received;
  std::size_t in_flight_at_first_block = 0;
  const Response r = client->send({.url = proxy.base_url() + "/drive/v3/files/capped?alt=media",
                                   .headers = kBearer,
                                   .on_body = [&](std::string_view block) {
                                     if (received.empty()) {
                                       fake.reset_peak_concurrent_requests();  // to the requests open now
                                       in_flight_at_first_block = fake.peak_concurrent_requests();
                                     }
                                     received.append(block);
                                     return true;
                                   }});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(in_flight_at_first_block, 1u) << "caddy held the body back until the fake had sent it all";
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "the capped body arrived changed";
}

}  // namespace
}  // namespace zephlane::testing
