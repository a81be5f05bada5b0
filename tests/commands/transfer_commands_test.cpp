// The transfer commands as the page calls them: through the real dispatcher, with the shell's
// argument reader, answering null (or the list) on success and the error text on failure.
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.h"
#include "commands/transfer_commands.h"
#include "engine/control_test_support.h"

namespace zephlane {
namespace {

using testing::EngineBench;

// Fixture that puts the bench's engine into a fresh AppState and serves it through a Dispatcher
// holding only the transfer commands, so each test reaches a command the same way the page does,
// argument reading included.
class TransferCommands : public ::testing::Test {
 protected:
  TransferCommands() {
    bench.start();
    auto state = std::make_shared<AppState>();
    state->engine = bench.engine;
    CommandTable table;
    // Commands are registered before the table is moved into the Dispatcher, which owns it from
    // then on.
    register_transfer_commands(table);
    dispatcher = std::make_unique<Dispatcher>(state, std::move(table));
  }

  // Sends one command and blocks until its reply callback fills a promise. If no reply comes
  // within 30 seconds it returns a failed reply with the text "no answer", so a command that never
  // answers fails the test instead of hanging it.
  CommandReply call(const std::string& name, Json args) {
    // The promise is held by a shared_ptr that the callback copies, so the callback can still set
    // a value after this call has given up and returned.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    dispatcher->dispatch(
        {name, std::move(args), [promise](CommandReply r) { promise->set_value(std::move(r)); }});
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      return {false, Json("no answer")};
    return answer.get();
  }

  EngineBench bench;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Every command answers ok with a null value, and pause_transfer on the unknown id "nobody" also
// counts as success. After the task is cancelled, cleared and removed, list_transfers returns the
// empty array "[]".
TEST_F(TransferCommands, EveryCommandAnswersNullAndTheListItsArray) {
  bench.add(testing::make_task("t", TransferDirection::Upload, TransferStatus::Failed));
  const Json task = {{"taskId", "t"}};
  const std::vector<std::pair<std::string, Json>> calls = {
      {"pause_transfer", task},       {"resume_transfer", task},
      {"cancel_transfer", task},      {"pause_all", Json::object()},
      {"resume_all", Json::object()}, {"retry_failed", Json::object()},
      {"cancel_all", Json::object()}, {"clear_finished", Json::object()},
      {"remove_transfer", task},      {"pause_transfer", {{"taskId", "nobody"}}},
  };
  // The list is checked before the commands run, so the final empty array shows the commands
  // removed the task and not that it was never added.
  EXPECT_EQ(call("list_transfers", Json::object()).value[0]["id"], "t");
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    const CommandReply reply = call(name, args);
    EXPECT_TRUE(reply.ok);
    EXPECT_TRUE(reply.value.is_null());
  }
  const CommandReply list = call("list_transfers", Json::object());
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.value.dump(), "[]");
}

// A missing key, a misspelt key (task_id) and values of the wrong type (integer, null) are all
// refused by the argument reader. Each error names the argument and the command, then gives the
// reader's own message.
TEST_F(TransferCommands, ATaskIdThatIsMissingOrNotTextIsRefusedBeforeTheCommandRuns) {
  bench.add(testing::make_task("t", TransferDirection::Upload, TransferStatus::Queued));
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"pause_transfer", Json::object(),
       "invalid args `taskId` for command `pause_transfer`: command pause_transfer missing required key "
       "taskId"},
      {"cancel_transfer",
       {{"task_id", "t"}},
       "invalid args `taskId` for command `cancel_transfer`: command cancel_transfer missing required key "
       "taskId"},
      {"resume_transfer",
       {{"taskId", 5}},
       "invalid args `taskId` for command `resume_transfer`: invalid type: integer `5`, expected a string"},
      {"remove_transfer",
       {{"taskId", nullptr}},
       "invalid args `taskId` for command `remove_transfer`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandReply reply = call(c.name, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.error);
  }
  // The task is still Queued and no engine wake is pending, so none of the refused commands
  // reached the engine.
  EXPECT_EQ(testing::task_copy(bench.engine->find_task("t")).status, TransferStatus::Queued);
  EXPECT_FALSE(bench.engine->wake.pending());
}

// refuse_row_writes makes the database reject writes to the rows of "a" and "b". Both the single
// command and the bulk one then answer with the error's display text, kRefusedText, as their
// failure value.
TEST_F(TransferCommands, AFailedWriteAnswersItsDisplayText) {
  for (const char* id : {"a", "b"}) {
    bench.add(testing::make_task(id, TransferDirection::Upload, TransferStatus::Queued));
    testing::refuse_row_writes(*bench.db, id);
  }
  const CommandReply single = call("pause_transfer", {{"taskId", "a"}});
  EXPECT_FALSE(single.ok);
  EXPECT_EQ(single.value, testing::kRefusedText);
  const CommandReply bulk = call("pause_all", Json::object());  // "b" is the one still queued
  EXPECT_FALSE(bulk.ok);
  EXPECT_EQ(bulk.value, testing::kRefusedText);
}

// Checks by name only that each transfer command is in the core table; a missing one is reported
// through the streamed name.
TEST(TransferCommandTable, TheCoreAnswersEveryTransferCommand) {
  const std::vector<std::string> names = core_commands().names();
  for (const char* name :
       {"list_transfers", "pause_transfer", "resume_transfer", "cancel_transfer", "remove_transfer",
        "pause_all", "resume_all", "retry_failed", "cancel_all", "clear_finished", "enqueue_uploads",
        "enqueue_downloads", "enqueue_download_from_links"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace zephlane
