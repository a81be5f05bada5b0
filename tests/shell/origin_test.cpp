// Which pages may call the app and be shown, and which addresses the opener takes.
#include "shell/origin.h"

#include <gtest/gtest.h>

#include "shell/shell_ops.h"

namespace zephlane::shell {
namespace {

TEST(OriginPolicy, OnlyThePagesOwnOriginIsThePage) {
  struct Case {
    const char* uri;
    bool release;
    bool dev;
  };
  const Case cases[] = {
      {"zephlane://localhost/", true, true},
      {"zephlane://localhost/index.html", true, true},
      {"zephlane://localhost", true, true},
      {"zephlane://localhost/#/settings", true, true},
      {"zephlane://localhost?x=1", true, true},
      {"http://localhost:1420/", false, true},
      {"http://localhost:1420", false, true},
      {"http://localhost:14200/", false, false},
      {"http://localhost:1420.evil.example/", false, false},
      {"https://localhost:1420/", false, false},
      {"zephlane://localhost.evil.example/", false, false},
      {"zephlane://localhost:8080/", false, false},
      {"zephlane://user@localhost/", false, false},
      {"zephlane://otherhost/", false, false},
      {"http://evil.example/", false, false},
      {"file:///home/u/index.html", false, false},
      {"data:text/html,<script>1</script>", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginPolicy{false}.is_page_origin(c.uri), c.release) << c.uri;
    EXPECT_EQ(OriginPolicy{true}.is_page_origin(c.uri), c.dev) << c.uri;
  }
}

TEST(OriginPolicy, NavigationStaysOnThePageAndWebLinksLeaveForTheBrowser) {
  using N = OriginPolicy::Navigation;
  struct Case {
    const char* uri;
    N verdict;
  };
  // Three verdicts: the page's own origin stays, http and https links go to the browser, and every
  // other address is refused.
  const Case cases[] = {
      {"zephlane://localhost/index.html", N::Allow},
      {"https://drive.google.com/file/d/1", N::OpenExternally},
      {"http://example.com/", N::OpenExternally},
      {"http://localhost:1420/", N::OpenExternally},  // the dev server only counts in development builds
      {"file:///etc/passwd", N::Refuse},
      {"mailto:a@b.c", N::Refuse},
      {"javascript:alert(1)", N::Refuse},
      {"zephlane://otherhost/", N::Refuse},
      {"about:blank", N::Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginPolicy{}.navigation(c.uri), c.verdict) << c.uri;
  // A development policy lets navigation stay on the dev server.
  EXPECT_EQ(OriginPolicy{true}.navigation("http://localhost:1420/src/main.tsx"), N::Allow);
}

TEST(Opener, OpensOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Schemes are matched case-sensitively and at the very start, so upper case or a leading space
  // is refused.
  const Case cases[] = {
      {"https://drive.google.com/", true},  {"http://example.com", true},
      {"mailto:someone@example.com", true}, {"tel:+84123456789", true},
      {"file:///etc/passwd", false},        {"ftp://example.com/x", false},
      {"/home/u/secret.txt", false},        {"javascript:alert(1)", false},
      {"zephlane://localhost/", false},     {"HTTPS://example.com", false},
      {" https://example.com", false},      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
    Json args{{"url", c.url}};
    if (c.allowed) {
      EXPECT_EQ(read_open_url(args), c.url);
    } else {
      // read_open_url throws for any address the opener refuses, and also for a missing or
      // non-string url.
      EXPECT_THROW(read_open_url(args), std::runtime_error) << c.url;
    }
  }
  EXPECT_THROW(read_open_url(Json::object()), std::runtime_error);
  EXPECT_THROW(read_open_url(Json{{"url", 5}}), std::runtime_error);
}

}  // namespace
}  // namespace zephlane::shell
