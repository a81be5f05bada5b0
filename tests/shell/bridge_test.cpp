// The page's messages through the bridge to the real dispatcher over a real SQLite file:
// the origin check, message reading, the permission table for "shell:" names, and the
// answers' JSON text.
#include "shell/bridge.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/hex.h"
#include "support/core_fixture.h"

namespace zephlane::shell {
namespace {

// Records the answer as the JSON text the page would receive.
class RecordingReply final : public Reply {
 public:
  // Every send goes through answer, so only the first answer reaches the future.
  void send(std::string text) override { answer(std::move(text)); }
  std::string wait() {
    // Bounded wait: a bridge that never answers gives this text after 30 seconds instead of
    // hanging the test.
    if (future_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
    return future_.get();
  }

 private:
  void answer(std::string text) {
    // The exchange makes any later send a no-op; setting the promise a second time would throw.
    if (!answered_.exchange(true)) promise_.set_value(std::move(text));
  }
  std::atomic<bool> answered_{false};
  std::promise<std::string> promise_;
  // Declared after promise_, so the promise exists before its future is taken; reordering the
  // members would break this.
  std::future<std::string> future_ = promise_.get_future();
};

class BridgeTest : public ::testing::Test {
 protected:
  // The default page is the app's own release origin, so the origin check passes unless a test
  // names another page.
  std::string send(std::string_view text, std::string_view page = "zephlane://localhost/") {
    auto reply = std::make_shared<RecordingReply>();
    // The reply is shared with the bridge; wait blocks until the bridge sends through it.
    bridge_.handle(page, text, reply);
    return reply->wait();
  }

  testing::CoreFixture core_;
  std::vector<std::string> shell_calls_;
  // Built after core_ and shell_calls_, which it uses. The origin policy is the release one,
  // posted tasks run at once on the caller's thread, and the shell handler records each cmd and
  // answers ok with the args unchanged.
  Bridge bridge_{OriginPolicy{}, PermissionTable::page_defaults(), core_.dispatcher.get(),
                 [](std::function<void()> fn) { fn(); },
                 [this](const BridgeMessage& message, std::shared_ptr<Reply> reply) {
                   shell_calls_.push_back(message.cmd);
                   reply->ok(message.args);
                 }};
};

// The default settings hold 8 download streams, which shows the answer really came from the
// dispatcher.
TEST_F(BridgeTest, BackEndCommandsReachTheDispatcherAndAnswerOkOrError) {
  Json answer = Json::parse(send(R"({"cmd":"get_settings","args":{}})"));
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(answer["ok"]["downloadStreams"], 8);

  // Missing and null args read as {}.
  EXPECT_TRUE(Json::parse(send(R"({"cmd":"get_settings"})")).contains("ok"));
  EXPECT_TRUE(Json::parse(send(R"({"cmd":"get_settings","args":null})")).contains("ok"));

  // Back-end names never consult the permission table, even ones that look like shell names.
  EXPECT_EQ(send(R"({"cmd":"shell_exit","args":{}})"), R"({"error":"Command shell_exit not found"})");
  EXPECT_EQ(send(R"({"cmd":"no_such_command","args":{}})"),
            R"({"error":"Command no_such_command not found"})");
  // No back-end message reached the shell handler.
  EXPECT_TRUE(shell_calls_.empty());
}

TEST_F(BridgeTest, ShellOperationsPassThePermissionTableOrAreRefused) {
  // Each granted name reaches the handler, which echoes the args, so every answer is
  // {"ok":{"k":1}}.
  for (const char* granted :
       {"shell:page_ready", "shell:dialog_open", "shell:open_url", "shell:app_version", "shell:restart",
        "shell:exit", "shell:set_theme", "shell:start_dragging", "shell:toggle_maximize"}) {
    Json message{{"cmd", granted}, {"args", {{"k", 1}}}};
    EXPECT_EQ(send(message.dump()), R"({"ok":{"k":1}})") << granted;
  }
  // Refused: names missing from the table, an empty operation, a trailing space, a case change,
  // and a back-end name behind the prefix.
  for (const char* refused : {"shell:hide", "shell:set_title", "shell:close", "shell:fs_read",
                              "shell:", "shell:exit ", "shell:Exit", "shell:get_settings"}) {
    Json message{{"cmd", refused}, {"args", Json::object()}};
    EXPECT_EQ(send(message.dump()),
              error_reply("shell operation `" + std::string(refused) + "` is not allowed"))
        << refused;
  }
  // Nine, the granted names of the first loop; no refused name reached the handler.
  EXPECT_EQ(shell_calls_.size(), 9u);
}

TEST_F(BridgeTest, MessagesThatDoNotReadAreAnsweredWithAnError) {
  struct Case {
    const char* text;
    const char* error_contains;
  };
  // Text that fails to parse (empty, trailing text, a repeated key) shares one message; a parsed
  // message of the wrong shape names the field at fault, and a cmd that is not a string or is
  // empty reads as missing.
  const Case cases[] = {
      {"", "invalid bridge message"},
      {"not json", "invalid bridge message"},
      {R"({"cmd":"get_settings"} trailing)", "invalid bridge message"},
      {R"({"cmd":"get_settings","cmd":"x"})", "invalid bridge message"},
      {R"(["get_settings"])", "expected an object"},
      {R"({"args":{}})", "missing `cmd`"},
      {R"({"cmd":5})", "missing `cmd`"},
      {R"({"cmd":""})", "missing `cmd`"},
      {R"({"cmd":"get_settings","args":[]})", "`args` must be an object"},
      {R"({"cmd":"shell:exit","args":"x"})", "`args` must be an object"},
      {R"({"cmd":"get_settings","known":5})", "`known` must be a string"},
  };
  for (const Case& c : cases) {
    Json answer = Json::parse(send(c.text));
    ASSERT_TRUE(answer.contains("error")) << c.text;
    // A substring match, so the error may carry more detail than the case names.
    EXPECT_NE(answer["error"].get<std::string>().find(c.error_contains), std::string::npos)
        << c.text << answer;
  }
  EXPECT_TRUE(shell_calls_.empty());
}

TEST_F(BridgeTest, ALargeAnswerIsTaggedAndComesBackAsSameWhileUnchanged) {
  // A listing of some thousands of entries runs past the tagging size.
  auto folder = core_.dir.path() / "many";
  std::filesystem::create_directory(folder);
  // 6000 files with long non-ASCII names make the listing large enough to be tagged.
  for (int n = 0; n < 6000; ++n)
    std::ofstream(folder / ("tệp có tên khá dài số " + std::to_string(n) + ".txt"));
  // Left unclosed so list can finish it: an empty known appends "}}", a tag appends
  // },"known":"<tag>"}.
  const std::string message = R"({"cmd":"list_local_files","args":{"path":)" + Json(folder.string()).dump();
  auto list = [&](const std::string& known) {
    return Json::parse(send(message + (known.empty() ? "}}" : R"(},"known":)" + Json(known).dump() + "}")));
  };

  Json first = list("");
  ASSERT_TRUE(first.contains("ok")) << first.dump().substr(0, 200);
  EXPECT_EQ(first["ok"]["entries"].size(), 6000U);
  const std::string tag = first.value("tag", "");
  // 64 characters: a SHA-256 digest in hex.
  ASSERT_EQ(tag.size(), 64U);
  // The same tag for an unchanged listing brings back only {"same":tag}, not the entries.
  EXPECT_EQ(list(tag), (Json{{"same", tag}}));
  // The page may name a tag it does not hold an answer of: the full answer comes back.
  EXPECT_EQ(list(std::string(64, '0')), first);

  // One new file changes the listing, so the old tag no longer matches and a full answer with a
  // new tag comes back.
  std::ofstream(folder / "mới.txt");
  Json changed = list(tag);
  ASSERT_TRUE(changed.contains("ok"));
  EXPECT_EQ(changed["ok"]["entries"].size(), 6001U);
  EXPECT_NE(changed["tag"], tag);
}

TEST_F(BridgeTest, OnlyTheAppsOwnPageMayCall) {
  // The dev server is refused here as well, since the bridge was built with the release origin
  // policy.
  for (const char* page : {"http://evil.example/", "file:///tmp/x.html", "zephlane://otherhost/",
                           "data:text/html,x", "about:blank", "", "http://localhost:1420/"}) {
    // The origin check comes before dispatch, so back-end and shell names get the same refusal.
    EXPECT_EQ(send(R"({"cmd":"get_settings"})", page), error_reply(kForeignPageRefusal)) << page;
    EXPECT_EQ(send(R"({"cmd":"shell:app_version"})", page), error_reply(kForeignPageRefusal)) << page;
  }
  EXPECT_TRUE(shell_calls_.empty());
}

TEST(BridgeReplies, RepliesAndEnvelopesAreJsonTextTheScriptCanCarry) {
  EXPECT_EQ(ok_reply(nullptr), R"({"ok":null})");
  EXPECT_EQ(ok_reply(Json::array({"a", "b"})), R"({"ok":["a","b"]})");
  // Small answers carry no tag, whatever the page names.
  EXPECT_EQ(tagged_reply(ok_reply(Json::array({"a"})), "abc"), R"({"ok":["a"]})");
  // Quotes are escaped, and non-ASCII text stays as raw UTF-8.
  EXPECT_EQ(error_reply("Lỗi \"x\""), R"({"error":"Lỗi \"x\""})");
  // A stray byte that is not UTF-8 must not make the answer unsendable.
  EXPECT_EQ(error_reply(std::string("bad \xff byte")), "{\"error\":\"bad \xEF\xBF\xBD byte\"}");
  std::string envelope = event_envelope("transfer:stats", Json{{"speed", 1}});
  EXPECT_EQ(envelope, R"({"event":"transfer:stats","payload":{"speed":1}})");
  // The script hands the envelope to the page's global dispatch function.
  EXPECT_EQ(dispatch_script(envelope), "window.__ZEPHLANE_DISPATCH__(" + envelope + ");");
}

TEST(BridgeReplies, AnUnchangedLargeAnswerIsKnownByTheDigestOfTheTextItWouldHaveSent) {
  // Long enough to be tagged, with a stray byte that the text replaces.
  Json large = Json::array();
  // 40000 entries push the answer well past the tagging size.
  for (int i = 0; i < 40000; ++i) large.push_back({{"name", "tệp " + std::to_string(i)}, {"size", i}});
  large.push_back(std::string("bad \xff byte"));
  // An empty known tag gives the full answer along with its tag.
  const Json whole = Json::parse(tagged_reply(ok_reply(large), ""));
  const std::string tag = whole.at("tag");

  // The tag of the same data gives the short form, still flagged large.
  AnswerReply same = answer_reply(large, tag);
  EXPECT_EQ(same.text, R"({"same":")" + tag + R"("})");
  EXPECT_TRUE(same.large);
  // Neither no tag nor an unknown tag matches, so both give the full text, equal to whole.
  for (const std::string& known : {std::string(), std::string(64, '0')}) {
    AnswerReply full = answer_reply(large, known);
    EXPECT_EQ(Json::parse(full.text), whole);
    EXPECT_TRUE(full.large);
  }
  // A small answer is never "same", even when the page names its digest.
  const std::string small_text = R"({"ok":["a"]})";
  // The digest of the exact small text, in lower-case hex, still does not make it "same", since
  // small answers carry no tag.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(small_text.data()), small_text.size(), digest);
  AnswerReply small = answer_reply(Json::array({"a"}), hex_lower(digest));
  EXPECT_EQ(small.text, R"({"ok":["a"]})");
  EXPECT_FALSE(small.large);
}

}  // namespace
}  // namespace zephlane::shell
