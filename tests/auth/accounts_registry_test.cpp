/*
 * Tests the accounts registry kept as one JSON row in the key-value store: which stored rows
 * load_accounts_registry accepts and which it reads as an empty registry, the exact text
 * save_accounts_registry writes, that a failing database throws instead of loading empty, and how
 * emails compare.
 */
#include "auth/accounts_registry.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zephlane::auth {
namespace {

// Members are built in declaration order, so `dir` exists before `db` opens its file inside it;
// each instance is a fresh database.
struct RegistryDb {
  zephlane::testing::TempDir dir;
  std::shared_ptr<Database> db = Database::open(dir.path() / "zephlane.sqlite3");
};

TEST(AccountsRegistryTest, LoadsStoredRowsByTheirRules) {
  const AccountsRegistry empty;
  const AccountsRegistry one{"A@x.com", {{"a@x.com", std::nullopt, std::nullopt}}};
  struct Case {
    std::optional<std::string> row;
    AccountsRegistry expected;
  };
  // A summary without an email empties the whole registry, unknown keys are ignored, a missing
  // active_email keeps the accounts with no active one, and trailing text, a repeated key, a
  // non-string active_email or non-JSON all load as empty.
  const Case cases[] = {
      {std::nullopt, empty},
      {"{}", empty},
      {R"({"active_email":"A@x.com","accounts":[{"name":"n"}]})", empty},  // summary without email
      {R"({"active_email":"A@x.com","accounts":[{"email":"a@x.com"}]})", one},
      {R"({"accounts":[{"email":"a@x.com","photoUrl":null,"extra":1}],"active_email":"A@x.com","v":2})", one},
      {R"({"accounts":[{"email":"a@x.com"}]})", {std::nullopt, one.accounts}},
      {R"({"active_email":"A@x.com","accounts":[{"email":"a@x.com"}]} trailing)", empty},
      {R"({"active_email":"A@x.com","accounts":[{"email":"a@x.com"}],"accounts":[]})", empty},
      {R"({"active_email":5,"accounts":[]})", empty},
      {"not json", empty},
  };
  // A new database per case, so one case's row never leaks into the next; with no row nothing is
  // written.
  for (const auto& c : cases) {
    RegistryDb r;
    if (c.row) kv_set(*r.db, kAccountsRegistryKey, *c.row);
    EXPECT_EQ(load_accounts_registry(*r.db), c.expected) << c.row.value_or("(no row)");
  }
}

TEST(AccountsRegistryTest, SavesExplicitNullsAndReadsBackInOrder) {
  RegistryDb r;
  const AccountsRegistry reg{"b@x.com",
                             {{"b@x.com", "Bee", "https://p/b"}, {"a@x.com", std::nullopt, std::nullopt}}};
  save_accounts_registry(*r.db, reg);
  // Absent name and photo are written as explicit nulls, keys in a fixed order, accounts in the
  // order given.
  EXPECT_EQ(
      *kv_get(*r.db, kAccountsRegistryKey),
      R"({"active_email":"b@x.com","accounts":[{"email":"b@x.com","name":"Bee","photoUrl":"https://p/b"},)"
      R"({"email":"a@x.com","name":null,"photoUrl":null}]})");
  EXPECT_EQ(load_accounts_registry(*r.db), reg);
}

// A failed read must be told apart from an empty registry, so a load-change-save never writes
// a registry built from nothing over the stored one.
TEST(AccountsRegistryTest, DatabaseErrorIsThrownNotReadAsEmpty) {
  RegistryDb r;
  save_accounts_registry(*r.db, {"a@x.com", {{"a@x.com", std::nullopt, std::nullopt}}});
  // Moving the table away makes the read fail; moving it back shows the saved row survived.
  r.db->with_lock([](sqlite3* c) { exec_sql(c, "ALTER TABLE kv_store RENAME TO kv_store_moved"); });
  try {
    load_accounts_registry(*r.db);
    FAIL() << "expected a database error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Database);
  }
  r.db->with_lock([](sqlite3* c) { exec_sql(c, "ALTER TABLE kv_store_moved RENAME TO kv_store"); });
  EXPECT_EQ(load_accounts_registry(*r.db).accounts.size(), 1u);

  // A poisoned database lock is an error too.
  EXPECT_THROW(r.db->with_lock([](sqlite3*) -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // Once a callback has thrown inside with_lock, a load reports InvalidInput rather than the
  // Database kind.
  try {
    load_accounts_registry(*r.db);
    FAIL() << "expected the poisoned-lock error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::InvalidInput);
  }
}

TEST(AccountsRegistryTest, EmailsMatchIgnoringAsciiCaseOnly) {
  // Only ASCII letters fold, so "É" and "é" differ.
  EXPECT_TRUE(same_email("Ann@Example.COM", "ann@example.com"));
  EXPECT_FALSE(same_email("ann@example.com", "ann@example.co"));
  EXPECT_FALSE(same_email("É@x", "é@x"));  // only ASCII letters fold
}

}  // namespace
}  // namespace zephlane::auth
