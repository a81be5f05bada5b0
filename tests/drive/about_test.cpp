// The about request: user and quota from Drive, through the request loop.
#include <gtest/gtest.h>

#include "drive/about.h"
#include "drive/drive_test_support.h"

namespace zephlane::drive {
namespace {

using testing::DriveFixture;

// The single logged request shows the field mask sent and that the user-agent is the one set on
// the pool's primary client.
TEST(About, AsksForUserAndQuotaOnTheFirstHttp2Client) {
  DriveFixture f;
  f.sign_in();
  const DriveAbout about = get_about(*f.client);
  EXPECT_EQ(about, (DriveAbout{"test.user@example.com", "Test User", std::nullopt, 1048576, 16106127360}));
  const auto sent = f.requests_to("/drive/v3/about");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "fields=user(displayName,emailAddress,photoLink),storageQuota(limit,usage)");
  EXPECT_EQ(sent[0].header("user-agent"), f.pool.primary_client()->settings().user_agent);
}

TEST(About, EachAccountSeesItsOwnUser) {
  DriveFixture f;
  // The fake accepts only good-token and the tokens it issues itself, so revoked-token sends the
  // request down the refresh path.
  f.sign_in("revoked-token");
  f.fake.set_about_for_token("fake-access-1", {{"user",
                                                {{"emailAddress", "Other@Example.com"},
                                                 {"displayName", " Lan "},
                                                 {"photoLink", "https://lh3.googleusercontent.com/p"}}}});
  const DriveAbout about = get_about(*f.client);  // 401, refresh, resend with fake-access-1
  // Texts come back as Drive sent them, with no case folding of the email and no trimming of the
  // name. With no storageQuota in the answer, both quota values are absent.
  EXPECT_EQ(about, (DriveAbout{"Other@Example.com", " Lan ", "https://lh3.googleusercontent.com/p",
                               std::nullopt, std::nullopt}));
  EXPECT_EQ(f.refreshes(), 1u);
}

// A quota is a decimal text with an optional leading plus that fits in 64 bits. One past the
// maximum, a minus, spaces, exponents and fractions read as absent rather than failing the record,
// and the limit of 7 beside them shows each field is read on its own.
TEST(About, ReadsQuotaTexts) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  const std::vector<Case> cases = {
      {"+42", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 000", std::nullopt},
      {"1e9", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DriveAbout about = drive_about_from_json(
        json::parse_strict(R"({"storageQuota":{"usage":")" + c.text + R"(","limit":"7"}})"));
    EXPECT_EQ(about.storage_used, c.value);
    EXPECT_EQ(about.storage_limit, 7u);
  }
}

// Absent or null parts leave fields empty, so an object with neither user nor storageQuota gives
// the empty record. A number where a text belongs, a non-object user, an array email, a repeated
// key or a top-level array throws JsonError instead.
TEST(About, MissingPartsAreAbsentWrongTypesFail) {
  EXPECT_EQ(drive_about_from_json(json::parse_strict(R"({"user":null,"storageQuota":{"usage":"5"}})")),
            (DriveAbout{std::nullopt, std::nullopt, std::nullopt, 5, std::nullopt}));
  EXPECT_EQ(drive_about_from_json(json::parse_strict(R"({"kind":"drive#about"})")), DriveAbout{});
  for (const char* text :
       {R"({"storageQuota":{"limit":15}})", R"({"user":"me"})", R"({"user":{"emailAddress":["a"]}})",
        R"({"user":{"displayName":"a","displayName":"b"}})", R"([])"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(drive_about_from_json(json::parse_strict(text)), JsonError);
  }
}

// A body that does not decode becomes an Http AppError whose one cause is the decoder's message.
// The count of one request shows the loop does not resend it.
TEST(About, UndecodableAnswerIsAnHttpErrorAndNotRetried) {
  DriveFixture f;
  f.sign_in();
  f.fake.set_about({{"storageQuota", {{"limit", 15}, {"usage", "1"}}}});
  try {
    get_about(*f.client);
    ADD_FAILURE() << "accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppErrorKind::Http);
    ASSERT_EQ(e.causes().size(), 1u);
    EXPECT_EQ(e.causes()[0], "invalid type: integer `15`, expected a string");
  }
  EXPECT_EQ(f.requests_to("/drive/v3/about").size(), 1u);
}

}  // namespace
}  // namespace zephlane::drive
