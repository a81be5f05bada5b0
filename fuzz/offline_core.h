// An offline core for the targets that need stored state: one real SQLite database in a temp
// folder for the whole run, and transfer engines over it with a pool that carries only its
// shared flags, so no input can reach the network.
//
//   static fuzzing::OfflineCore core;  // first use opens the database
//   auto engine = recover_transfers(core.db, testing::offline_pool(), default_settings(), Clock::system());
#pragma once

#include <memory>

#include "app/app_state.h"
#include "core/database.h"
#include "support/offline_pool.h"
#include "support/temp_dir.h"

namespace zephlane::fuzzing {

struct OfflineCore {
  testing::TempDir dir;
  std::shared_ptr<Database> db = Database::open(dir.path() / kDatabaseFileName);

  // Every stored row goes, so each input starts from the same state.
  void clear() {
    db->with_lock([](sqlite3* conn) {
      exec_sql(conn, "DELETE FROM download_chunks; DELETE FROM transfers; DELETE FROM kv_store;");
    });
  }
};

}  // namespace zephlane::fuzzing
