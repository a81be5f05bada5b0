// The page document's security policy, the script digests it lists, and the asset table the
// URI scheme serves.
#include "shell/content_policy.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/assets.h"

namespace zephlane::shell {
namespace {

// Fixed directives come first; the update origin is appended to connect-src, and the given hashes
// follow 'self' in script-src in the order given.
TEST(ContentPolicy, DocumentPolicyIsTheConfiguredDirectivesPlusScriptSources) {
  std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  EXPECT_EQ(
      document_content_policy(hashes, "https://updates.zephlane.app"),
      "default-src 'self'; img-src 'self' data: blob: https://*.googleusercontent.com; "
      "style-src 'self' 'unsafe-inline'; connect-src ipc: http://ipc.localhost https://updates.zephlane.app; "
      "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
}

TEST(ContentPolicy, ThePageMayConnectToTheUpdateHostTheBuildNames) {
  struct Case {
    const char* endpoint;
    const char* origin;
    const char* host;
  };
  // The origin is scheme, host and port; the host drops the port and keeps IPv6 brackets. An
  // address with user info or with no scheme gives neither, and neither does an empty one.
  const Case cases[] = {
      {"https://updates.zephlane.app/updates/latest.json", "https://updates.zephlane.app",
       "updates.zephlane.app"},
      {"https://localhost:47231/updates/latest.json", "https://localhost:47231", "localhost"},
      {"https://[::1]:8443/u?x=1", "https://[::1]:8443", "[::1]"},
      {"https://user@evil.example/u", "", ""},
      {"updates.zephlane.app/latest.json", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    UpdateSettings update{c.endpoint, "key"};
    EXPECT_EQ(update.origin(), c.origin) << c.endpoint;
    EXPECT_EQ(update.host(), c.host) << c.endpoint;
    EXPECT_TRUE(base_content_policy(update.origin())
                    .ends_with(*c.origin ? std::string(" ") + c.origin : "http://ipc.localhost"));
  }
}

TEST(ContentPolicy, HashSourcesAreSha256InPaddedBase64) {
  struct Case {
    std::string_view bytes;
    const char* source;
  };
  const Case cases[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
      {"\n      try { x(); } catch (e) {}\n    ", nullptr},
  };
  for (const Case& c : cases) {
    std::string source = script_hash_source(c.bytes);
    // 53 characters: the 8 of 'sha256- plus 44 of padded base64 for 32 bytes plus the closing
    // quote.
    EXPECT_EQ(source.size(), 53u);
    // The third case has no expected value; only its length is checked.
    if (c.source) {
      EXPECT_EQ(source, c.source);
    }
  }
  // One changed byte (here a line end) is another script.
  EXPECT_NE(script_hash_source("a\n"), script_hash_source("a\r\n"));
}

// Only bare script tags count: the module tag with a src is skipped, and the text between the tags
// is kept byte for byte, whitespace included.
TEST(ContentPolicy, InlineScriptsAreTheExactTextBetweenBareScriptTags) {
  const std::string html =
      "<!doctype html>\n<html lang=\"vi\">\n  <head>\n    <script>\n      try { a(); } catch (e) {}\n    "
      "</script>\n"
      "    <title>Zephlane</title>\n"
      "    <script type=\"module\" crossorigin src=\"/assets/index-X.js\"></script>\n"
      "    <script>b()</script>\n  </head>\n  <body><div id=\"root\"></div></body>\n</html>\n";
  auto scripts = inline_scripts(html);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "\n      try { a(); } catch (e) {}\n    ");
  EXPECT_EQ(scripts[1], "b()");
  // An unclosed tag yields nothing, not a partial script.
  EXPECT_TRUE(inline_scripts("<script>never closed").empty());
  EXPECT_TRUE(inline_scripts("<p>no scripts</p>").empty());
}

TEST(EmbeddedPage, AssetsAreFoundByExactPathAndOnlyTheDocumentCarriesThePolicy) {
  const Asset assets[] = {
      {"/index.html", "text/html", "<html></html>"},
      {"/assets/index-a1.js", "text/javascript", "console.log(1)"},
      {"/assets/index-b2.css", "text/css", "body{}"},
  };
  const std::string_view every_page[] = {"'sha256-SCRIPT'"};
  const std::string_view document[] = {"'sha256-INLINE'"};
  const PageHashes pages[] = {{"/index.html", document}};
  // false builds the release context; the hashes for every page and the document's own hashes are
  // both listed.
  AppContext context = build_app_context({{assets, every_page, pages}, {}, {}}, false);

  struct Case {
    const char* path;
    const char* served;  // nullptr: 404
  };
  // Lookup is exact and case-sensitive, with no path normalisation; only "/" is mapped, to the
  // document.
  const Case cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-a1.js", "/assets/index-a1.js"},
      {"/assets/index-b2.css", "/assets/index-b2.css"},
      {"/assets/index-a1.js.map", nullptr},
      {"/assets/", nullptr},
      {"/INDEX.HTML", nullptr},
      {"/../index.html", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const Asset* asset = find_asset(context.assets, c.path);
    if (!c.served) {
      EXPECT_EQ(asset, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->path, c.served);
  }
  std::string policy = context.content_policy_for("/index.html");
  // The document's policy lists the hashes for every page before the document's own.
  EXPECT_TRUE(policy.ends_with("; script-src 'self' 'sha256-SCRIPT' 'sha256-INLINE'")) << policy;
  EXPECT_EQ(context.content_policy_for("/"), policy);
  // Assets other than the document get no policy.
  EXPECT_EQ(context.content_policy_for("/assets/index-a1.js"), "");
  EXPECT_EQ(context.start_uri(), "zephlane://localhost/");
  // A development context starts at the dev server.
  EXPECT_EQ(build_app_context({}, true).start_uri(), "http://localhost:1420/");
}

TEST(EmbeddedPage, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-a1.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-b2.css"), "text/css");
  // An unknown extension falls back to a generic binary type.
  EXPECT_EQ(content_type_for("/assets/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace zephlane::shell
