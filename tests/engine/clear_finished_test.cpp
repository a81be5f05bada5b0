// Clearing finished transfers: completed, cancelled and skipped tasks leave the database (with
// their chunk rows) and the list; files on disk and unfinished tasks stay.
#include <gtest/gtest.h>

#include <set>

#include "engine/clear_finished.h"
#include "engine/control_test_support.h"
#include "engine/transfer_listing.h"

namespace zephlane {
namespace {

using testing::add_with_files;
using testing::EngineBench;
using testing::stored_row;
using S = TransferStatus;
using D = TransferDirection;

// Collects ids from the same listing the page receives. A set makes the comparison independent of
// order.
std::set<std::string> listed(const TransferEngine& engine) {
  std::set<std::string> ids;
  for (const auto& item : list_transfers(engine)) ids.insert(item["id"].get<std::string>());
  return ids;
}

// Reads the ids straight from the `transfers` table under the database lock, to check what
// persists apart from the in-memory list.
std::set<std::string> stored_ids(Database& db) {
  return db.with_lock([](sqlite3* conn) {
    std::set<std::string> ids;
    Statement s(conn, "SELECT id FROM transfers");
    while (s.step()) ids.insert(s.text(0));
    return ids;
  });
}

struct Mixed {
  std::set<std::string> all;
  std::set<std::string> unfinished;
  TransferTask completed_download;
};

// One download per status, plus a second completed task, so each task starts with 4 chunk rows. A
// copy of "completed-1" is kept so its file paths can be checked after the task is gone.
Mixed add_mixed(EngineBench& bench) {
  const std::vector<std::pair<std::string, S>> tasks = {
      {"completed-1", S::Completed}, {"completed-2", S::Completed}, {"cancelled", S::Cancelled},
      {"skipped", S::Skipped},       {"failed", S::Failed},         {"paused", S::Paused},
      {"queued", S::Queued},         {"hashing", S::Hashing},       {"running", S::Running},
  };
  Mixed mixed;
  for (const auto& [id, status] : tasks) {
    auto cell = add_with_files(bench, id, D::Download, status);
    mixed.all.insert(id);
    // `is_finished` defines the expected survivors: failed, paused, queued, hashing and running.
    if (!is_finished(status)) mixed.unfinished.insert(id);
    if (id == "completed-1") mixed.completed_download = testing::task_copy(cell);
  }
  return mixed;
}

TEST(ClearFinished, RemovesFinishedTasksAndTheirRowsAndKeepsTheirFiles) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  const Mixed mixed = add_mixed(bench);

  clear_finished(engine);

  EXPECT_EQ(listed(engine), mixed.unfinished);
  EXPECT_EQ(stored_ids(*bench.db), mixed.unfinished);
  // The finished task's chunk rows go with it, while an unfinished task keeps its 4.
  EXPECT_EQ(testing::chunk_rows(*bench.db, "completed-1"), 0);
  EXPECT_EQ(testing::chunk_rows(*bench.db, "failed"), 4);
  EXPECT_TRUE(std::filesystem::exists(mixed.completed_download.local_path));
  EXPECT_TRUE(testing::partial_exists(mixed.completed_download));  // files are not its business
  EXPECT_TRUE(bench.updates().empty());
  EXPECT_FALSE(engine.wake.pending());
  // Starting the bench again rebuilds the engine from the database, so the removed tasks must not
  // reappear on reload.
  EXPECT_EQ(bench.start().snapshot().size(), mixed.unfinished.size());  // nor do they come back

  EXPECT_NO_THROW(clear_finished(*bench.engine));  // nothing finished
  EXPECT_EQ(listed(*bench.engine), mixed.unfinished);
}

TEST(ClearFinished, AFailedDeleteAnswersTheErrorAndKeepsEveryTask) {
  EngineBench bench;
  TransferEngine& engine = bench.start();
  const Mixed mixed = add_mixed(bench);
  testing::refuse_row_deletes(*bench.db);

  try {
    clear_finished(engine);
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), testing::kRefusedText);
  }
  // The trigger refuses every delete. The list keeps all 9 tasks as well, so a failed delete
  // removes nothing from memory either.
  EXPECT_EQ(listed(engine), mixed.all);
  EXPECT_EQ(stored_ids(*bench.db), mixed.all);
}

TEST(ClearFinished, AnEmptyEngineIsNoError) {
  EngineBench bench;
  EXPECT_NO_THROW(clear_finished(bench.start()));
}

}  // namespace
}  // namespace zephlane
