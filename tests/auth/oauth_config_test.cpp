/*
 * Tests how the OAuth client config is stored in and read back from the database key-value table.
 * Storing trims whitespace, including Unicode spaces, and a blank field is rejected while the
 * earlier pair stays stored. The effective client uses a stored custom pair only when both fields
 * are non-blank, and otherwise falls back to the builtin pair. A stored row that cannot be read
 * raises an error instead of falling back.
 */
#include "auth/oauth_config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zephlane::auth {
namespace {

// dir is declared first, so it is constructed before db opens its file inside that directory.
struct ConfigDb {
  zephlane::testing::TempDir dir;
  std::shared_ptr<Database> db = Database::open(dir.path() / "zephlane.sqlite3");
};

// If fn throws nothing, a test failure is recorded and Io is returned only to satisfy the return
// type.
AppErrorKind kind_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AppError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no AppError thrown";
  return AppErrorKind::Io;
}

TEST(OAuthConfigTest, StoreTrimsAndBlankValuesChangeNothing) {
  ConfigDb c;
  EXPECT_EQ(store_oauth_config(*c.db, {" \tid-1\n", "\u3000secret-1 "}), (OAuthConfig{"id-1", "secret-1"}));
  EXPECT_EQ(*kv_get(*c.db, kOAuthConfigKey), R"({"clientId":"id-1","clientSecret":"secret-1"})");
  try {
    // A secret made only of spaces and a no-break space counts as blank.
    store_oauth_config(*c.db, {"id-2", " \u00a0 "});
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
    EXPECT_EQ(e.payload(), "Client ID và Client Secret không được để trống.");
  }
  EXPECT_EQ(load_custom_oauth_config(*c.db), (OAuthConfig{"id-1", "secret-1"}));
}

TEST(OAuthConfigTest, EffectiveClientPrefersAUsableCustomOne) {
  const std::optional<OAuthConfig> builtin = OAuthConfig{"builtin-id", "builtin-secret"};
  struct Case {
    std::optional<std::string> row;
    std::optional<OAuthConfig> builtin;
    std::optional<OAuthConfig> expected;
  };
  // Key order and extra JSON fields are ignored, and an empty field makes the stored row unusable.
  const Case cases[] = {
      {std::nullopt, builtin, builtin},
      {std::nullopt, std::nullopt, std::nullopt},
      {R"({"clientSecret":"s","clientId":"c","note":1})", builtin, OAuthConfig{"c", "s"}},
      {R"({"clientId":"c","clientSecret":"  "})", builtin, builtin},  // blank counts as none
      {R"({"clientId":"","clientSecret":"s"})", std::nullopt, std::nullopt},
  };
  for (const auto& k : cases) {
    ConfigDb c;
    if (k.row) kv_set(*c.db, kOAuthConfigKey, *k.row);
    EXPECT_EQ(effective_oauth_client(*c.db, k.builtin), k.expected) << k.row.value_or("(no row)");
  }
}

TEST(OAuthConfigTest, UnreadableCustomClientFailsInsteadOfFallingBack) {
  // Malformed JSON, a missing field and a non-string field all count as unreadable.
  for (const char* row : {"{", R"({"clientId":"c"})", R"({"clientId":1,"clientSecret":"s"})"}) {
    ConfigDb c;
    kv_set(*c.db, kOAuthConfigKey, row);
    EXPECT_EQ(kind_of([&] {
                effective_oauth_client(*c.db, OAuthConfig{"b", "b"});
              }),
              AppErrorKind::Json)
        << row;
  }
  ConfigDb c;
  c.db->with_lock([](sqlite3* conn) { exec_sql(conn, "DROP TABLE kv_store"); });
  EXPECT_EQ(kind_of([&] { load_custom_oauth_config(*c.db); }), AppErrorKind::Database);
}

TEST(OAuthConfigTest, BuiltinAndRequiredClient) {
  EXPECT_EQ(oauth_client_from(" id ", " s "), (OAuthConfig{"id", "s"}));
  // A blank secret yields no client rather than a pair with an empty field.
  EXPECT_EQ(oauth_client_from("id", "\t"), std::nullopt);
  try {
    require_oauth_client(std::nullopt);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Auth);
    EXPECT_EQ(e.payload(), "Chưa cấu hình Google OAuth Client ID.");
  }
}

}  // namespace
}  // namespace zephlane::auth
