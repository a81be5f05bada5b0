/*
 * Checks the command dispatcher as the page uses it. Names are matched exactly against a
 * CommandTable, and arguments are read through CommandArgs with errors that name the key and the
 * command. Each reply arrives through the callback carried in the dispatched request. ArgsTest
 * builds its own table over the fixture's state and turns that callback into a blocking call with
 * a promise. The thread test holds two commands at a shared gate, so they finish only if they run
 * at the same time, and the startup test gives the dispatcher a shared future of the state in
 * place of the state itself.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/core_fixture.h"

namespace zephlane {
namespace {

using testing::CoreFixture;

// Case changes, a trailing blank, a shorter prefix, the empty name and an unlisted long name all
// miss the table and answer the same not-found text with ok false; only the exact name succeeds.
TEST(DispatcherTest, OnlyExactNamesAreHandled) {
  CoreFixture core;
  for (const char* name :
       {"Get_Settings", "get_settings ", "get_setting", "", "sign", "x_very_long_name_beyond_27_bytes"}) {
    CommandReply r = core.call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value, Json("Command " + std::string(name) + " not found"));
  }
  EXPECT_TRUE(core.call("get_settings").ok);
  // Not handled means dropped: no answer comes from the dispatcher itself.
  bool answered = false;
  // invoke_handler returns false for a name it does not hold and never calls the reply, so the
  // not-found answer comes from dispatch, as the startup test shows when it answers an unknown
  // name at once.
  EXPECT_FALSE(
      core.dispatcher->invoke_handler({"nope_nope", Json::object(), [&](CommandReply) { answered = true; }}));
  EXPECT_FALSE(answered);
}

// A table of its own, so argument reading is shown on every kind without depending on
// which commands exist yet.
class ArgsTest : public ::testing::Test {
 protected:
  // Each handler uses a different kind of read: required text, optional text, unsigned integer,
  // optional boolean and text array.
  ArgsTest() {
    CommandTable table;
    // pause_transfer sets ran_ only after its read succeeds, so a later test can tell whether the
    // body went past the argument check.
    table.add("pause_transfer", [this](const CommandArgs& a, AppState&) {
      std::string id = a.text("taskId");
      ran_ = true;
      return Json(id);
    });
    table.add("list_drive_files", [](const CommandArgs& a, AppState&) {
      std::string folder = a.text("folderId");
      auto search = a.optional_text("searchQuery");
      return Json::array({folder, search ? Json(*search) : Json()});
    });
    table.add("get_drive_thumbnail", [](const CommandArgs& a, AppState&) {
      // fileId is read only so that a bad one fails the command; its value is dropped.
      a.text("fileId");
      return Json(a.unsigned_int("size"));
    });
    table.add("list_local_files", [](const CommandArgs& a, AppState&) {
      auto path = a.optional_text("path");
      auto hidden = a.optional_boolean("showHidden");
      return Json::array({path.has_value(), hidden.has_value()});
    });
    table.add("move_drive_files",
              [](const CommandArgs& a, AppState&) { return Json(a.text_array("fileIds")); });
    // The table is moved in whole, so every command must be added before the dispatcher is built;
    // the dispatcher works on the fixture's state.
    dispatcher_ = std::make_unique<Dispatcher>(core_.state, std::move(table));
  }

  // Blocks on the future until the reply callback calls set_value; capturing the promise by
  // reference holds only because f.get() waits for that call before p leaves scope.
  CommandReply call(const std::string& name, Json args) {
    std::promise<CommandReply> p;
    auto f = p.get_future();
    dispatcher_->dispatch({name, std::move(args), [&p](CommandReply r) { p.set_value(std::move(r)); }});
    return f.get();
  }

  CoreFixture core_;
  std::unique_ptr<Dispatcher> dispatcher_;
  // Atomic because handlers run on threads of their own, as the thread test shows.
  std::atomic<bool> ran_ = false;
};

// Errors take the form "invalid args `key` for command `name`: detail". A null is absent for an
// optional key but a wrong type for a required one, size takes the full u64 range up to
// 18446744073709551615 but not -1 or 1.5, and a text array fails on its first non-string element.
TEST_F(ArgsTest, ArgumentErrorsAndAbsentOptionals) {
  struct Case {
    std::string command;
    Json args;
    bool ok;
    Json value;
  };
  const Case cases[] = {
      {"pause_transfer", Json::object(), false,
       "invalid args `taskId` for command `pause_transfer`: command pause_transfer missing required key "
       "taskId"},
      {"pause_transfer",
       {{"taskId", nullptr}},
       false,
       "invalid args `taskId` for command `pause_transfer`: invalid type: null, expected a string"},
      {"pause_transfer",
       {{"taskId", 5}},
       false,
       "invalid args `taskId` for command `pause_transfer`: invalid type: integer `5`, expected a string"},
      {"pause_transfer", {{"taskId", "t"}}, true, "t"},
      {"list_drive_files", {{"folderId", "root"}}, true, Json::array({"root", nullptr})},
      {"list_drive_files",
       {{"folderId", "root"}, {"searchQuery", nullptr}},
       true,
       Json::array({"root", nullptr})},
      {"list_drive_files", {{"folderId", "root"}, {"searchQuery", "q"}}, true, Json::array({"root", "q"})},
      {"list_drive_files",
       {{"folderId", nullptr}},
       false,
       "invalid args `folderId` for command `list_drive_files`: invalid type: null, expected a string"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"size", -1}},
       false,
       "invalid args `size` for command `get_drive_thumbnail`: invalid value: integer `-1`, expected u64"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"size", 1.5}},
       false,
       "invalid args `size` for command `get_drive_thumbnail`: invalid type: floating point `1.5`, expected "
       "u64"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"size", 18446744073709551615ull}},
       true,
       18446744073709551615ull},
      {"list_local_files", Json::object(), true, Json::array({false, false})},
      {"list_local_files", Json(), true, Json::array({false, false})},  // no object at all reads as empty
      {"move_drive_files",
       {{"fileIds", Json::array({"a", 1})}},
       false,
       "invalid args `fileIds` for command `move_drive_files`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    CommandReply r = call(c.command, c.args);
    // The dumped args go into the failure message so a failing case names its input.
    EXPECT_EQ(r.ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.value, c.value) << c.command << " " << c.args.dump();
  }
}

// A boolean taskId fails the text read, and since that read comes before ran_ is set, the body
// never reaches the assignment.
TEST_F(ArgsTest, FirstBadArgumentStopsTheCommandBeforeItRuns) {
  CommandReply r = call("pause_transfer", {{"taskId", false}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(ran_);
}

// The two enqueue_uploads calls wait on a gate that opens only when started reaches 2, so running
// commands one after another would hang this test. Different thread-id hashes in the two replies
// confirm two threads, and both thrown errors come back as replies.
TEST(DispatcherThreadsTest, EachCommandRunsOnItsOwnThreadAndFaultsBecomeAnswers) {
  CoreFixture core;
  CommandTable table;
  std::promise<void> both_started;
  std::atomic<int> started = 0;
  auto gate = both_started.get_future().share();
  table.add("enqueue_uploads", [&](const CommandArgs&, AppState&) {
    // Both calls must be running at once for either to finish.
    if (++started == 2) both_started.set_value();
    gate.wait();
    return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  });
  // A plain std::runtime_error becomes a reply whose value is its what() text, here "boom".
  table.add("clear_finished",
            [](const CommandArgs&, AppState&) -> Json { throw std::runtime_error("boom"); });
  // An AppError::http answers its display text, built from the message followed by the detail
  // after a dash.
  table.add("resume_all", [](const CommandArgs&, AppState&) -> Json {
    throw AppError::http("error sending request", {"Connection refused"});
  });
  Dispatcher dispatcher(core.state, std::move(table));
  std::promise<CommandReply> a, b, c, d;
  dispatcher.dispatch({"enqueue_uploads", Json::object(), [&](CommandReply r) { a.set_value(r); }});
  dispatcher.dispatch({"enqueue_uploads", Json::object(), [&](CommandReply r) { b.set_value(r); }});
  dispatcher.dispatch({"clear_finished", Json::object(), [&](CommandReply r) { c.set_value(r); }});
  dispatcher.dispatch({"resume_all", Json::object(), [&](CommandReply r) { d.set_value(r); }});
  auto ra = a.get_future().get(), rb = b.get_future().get();
  EXPECT_TRUE(ra.ok && rb.ok);
  EXPECT_NE(ra.value, rb.value);
  EXPECT_EQ(c.get_future().get().value, "boom");
  auto rd = d.get_future().get();
  EXPECT_FALSE(rd.ok);
  EXPECT_EQ(rd.value, "Lỗi mạng HTTP: error sending request — Connection refused");
}

// The shell builds the state while the page loads: a command sent before the build ends runs
// once the state is there, and after a failed build it answers the build's error text.
TEST(DispatcherStartupTest, CommandsSentBeforeTheStateIsBuiltWaitForIt) {
  CoreFixture core;
  using Build = std::promise<std::shared_ptr<AppState>>;
  struct Case {
    const char* name;
    std::function<void(Build&)> finish;
    CommandReply wanted;
  };
  // In the built case the handler answers the state's data_dir, which shows it ran on the built
  // state; in the failed case both replies carry the SetupError's text with ok false.
  const Case cases[] = {
      {"built", [&](Build& b) { b.set_value(core.state); }, {true, Json(core.state->data_dir.string())}},
      {"setup failed",
       [](Build& b) {
         b.set_exception(std::make_exception_ptr(SetupError("No space left on device (os error 28)")));
       },
       {false, Json("No space left on device (os error 28)")}},
  };
  for (const Case& c : cases) {
    CommandTable table;
    table.add("get_settings",
              [](const CommandArgs&, AppState& state) { return Json(state.data_dir.string()); });
    Build build;
    // Given only a shared future, the dispatcher cannot run a stateful handler until the promise
    // is fulfilled or fails.
    Dispatcher dispatcher(build.get_future().share(), std::move(table));
    std::promise<CommandReply> first, second;
    dispatcher.dispatch({"get_settings", Json::object(), [&](CommandReply r) { first.set_value(r); }});
    dispatcher.dispatch({"get_settings", Json::object(), [&](CommandReply r) { second.set_value(r); }});
    // An unknown name needs no state and is answered at once.
    std::promise<CommandReply> unknown;
    dispatcher.dispatch({"nope_nope", Json::object(), [&](CommandReply r) { unknown.set_value(r); }});
    // This get returns before finish runs, so the not-found answer does not wait on the build.
    EXPECT_EQ(unknown.get_future().get().value, "Command nope_nope not found") << c.name;
    // The build ends only here, so both earlier get_settings calls have been waiting until now.
    c.finish(build);
    for (auto* reply : {&first, &second}) {
      CommandReply r = reply->get_future().get();
      EXPECT_EQ(r.ok, c.wanted.ok) << c.name;
      EXPECT_EQ(r.value, c.wanted.value) << c.name;
    }
  }
}

}  // namespace
}  // namespace zephlane
