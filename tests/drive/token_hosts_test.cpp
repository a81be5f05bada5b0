// Which requests may carry the bearer token, and the resource-key header.
#include <gtest/gtest.h>

#include "drive/drive_client.h"
#include "drive/drive_test_support.h"

namespace zephlane::drive {
namespace {

using testing::DriveFixture;

TEST(TokenHosts, OnlyConfiguredOriginsAndGoogleHostsGetTheToken) {
  const DriveClient client(testing::offline_pool(), nullptr,
                           {"https://accounts.google.com/o/oauth2/v2/auth", "https://127.0.0.1:8443/token",
                            "https://127.0.0.1:8443/drive/v3", "https://127.0.0.1:8443/upload/drive/v3"});
  struct Case {
    const char* url;
    bool token;
  };
  // A URL gets the token if its scheme, host and port match a configured origin, or if it is https
  // on googleapis.com, googleusercontent.com or google.com or a subdomain, in any case, with a
  // trailing dot and on any port; user-info and query tricks, look-alike hosts and non-URLs get
  // none.
  const Case cases[] = {
      {"https://127.0.0.1:8443/drive/v3/files", true},
      {"https://127.0.0.1:8443/upload/drive/v3/files?uploadType=resumable", true},
      {"https://127.0.0.1:9443/drive/v3/files", false},  // another port is another origin
      {"http://127.0.0.1:8443/drive/v3/files", false},   // and so is another scheme
      {"https://localhost:8443/drive/v3/files", false},
      {"https://www.googleapis.com/drive/v3/files", true},
      {"https://WWW.GoogleApis.COM/drive/v3/files", true},
      {"https://googleapis.com/x", true},
      {"https://lh3.googleusercontent.com/thumb=s220", true},
      {"https://drive.google.com/thumbnail?id=x", true},
      {"https://drive.google.com.:443/x", true},
      {"https://x.google.com:8443/x", true},
      {"http://www.googleapis.com/drive/v3/files", false},  // never in clear text
      {"https://googleapis.com.evil.example/x", false},
      {"https://evilgoogle.com/x", false},
      {"https://thumbs.example.net/a.png", false},
      {"https://www.googleapis.com@evil.example/x", false},
      {"https://evil.example/?u=https://www.googleapis.com/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client.may_carry_token(c.url), c.token) << c.url;
  }
}

TEST(TokenHosts, ForeignHostAndRedirectToItReceiveNoAuthorization) {
  DriveFixture f;
  f.sign_in();
  // Same server, other host name: the certificate covers both, the token must not.
  const std::string foreign = "https://localhost:" + std::to_string(f.fake.port()) + "/thumbnails/a";
  // Sends a single GET through the retrying sender with a handler that ignores the response.
  auto fetch = [&](const std::string& url) {
    try {
      send_with_retry(
          *f.client, *f.pool.primary_client(), [&] { return http::Request{.url = url}; },
          [](const http::Response&) {});
    } catch (const AppError&) {  // the fake has no such route; only the headers matter
    }
  };
  fetch(foreign);
  // The first GET of the redirect route answers 302 to the foreign address.
  f.fake.push_fault("GET /drive/v3/redirect", {.status = 302, .headers = {{"Location", foreign}}});
  fetch(f.fake.drive_api_url() + "/redirect");

  const auto thumbs = f.requests_to("/thumbnails/a");
  // One request from the direct fetch and one from following the redirect, neither with a token.
  ASSERT_EQ(thumbs.size(), 2u);
  for (const auto& r : thumbs) {
    EXPECT_EQ(r.header("host"), "localhost:" + std::to_string(f.fake.port()));
    EXPECT_EQ(r.header("authorization"), "");
  }
  const auto redirect = f.requests_to("/drive/v3/redirect");
  ASSERT_EQ(redirect.size(), 1u);
  // The request that redirected did carry the signed-in token, so only the hop to the foreign host
  // lost it.
  EXPECT_EQ(redirect[0].header("authorization"), "Bearer good-token");
}

TEST(ResourceKeys, HeaderOnlyForWellFormedKeys) {
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  // Keys are trimmed; only ASCII letters, digits, hyphen and underscore are taken; empty or blank
  // keys, slashes, spaces, line breaks, non-ASCII letters and dots give no header; the value is
  // the file id and the key joined by a slash.
  const Case cases[] = {
      {"0-AbC_9", "file1/0-AbC_9"},
      {"  0-key \t", "file1/0-key"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"a/b", std::nullopt},
      {"a b", std::nullopt},
      {"key\r\nX-Evil: 1", std::nullopt},
      {"ключ", std::nullopt},
      {"a.b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto header = resource_key_header("file1", c.key);
    ASSERT_EQ(header.has_value(), c.value.has_value());
    if (header) {
      EXPECT_EQ(header->first, "X-Goog-Drive-Resource-Keys");
      EXPECT_EQ(header->second, *c.value);
    }
  }
}

}  // namespace
}  // namespace zephlane::drive
