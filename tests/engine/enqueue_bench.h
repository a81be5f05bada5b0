// The enqueue tests' bench: the real core signed in against the fake Google, so the engine's
// own Drive client finds, creates and lists folders in the fake's Drive model over HTTPS; with
// helpers that build local trees and read back what the engine holds, what is stored in
// `transfers` and what "transfer:update" announced.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive/drive_commands_support.h"
#include "engine/transfer_engine.h"
#include "local/local_fs_support.h"

namespace zephlane::testing {

namespace fs = std::filesystem;

inline bool is_uuid_v4(const std::string& id) {
  static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(id, pattern);
}

// Every stored row, in insertion order, as a record (the in-memory-only fields at their start).
inline std::vector<TransferTask> stored_tasks(Database& db) {
  return db.with_lock([](sqlite3* conn) {
    Statement s(conn, std::string("SELECT ") + kTransferColumns + " FROM transfers ORDER BY rowid");
    std::vector<TransferTask> out;
    while (s.step()) out.push_back(read_transfer_row(s));
    return out;
  });
}

inline std::vector<Json> transfer_updates(const RecordingEventSink& events) {
  std::vector<Json> out;
  for (const auto& [name, payload] : events.events()) {
    if (name == kTransferUpdateEvent) out.push_back(payload);
  }
  return out;
}

// What every enqueue promises of the tasks it returns, in creation order: each is stored, in the
// task map as returned, and announced once; the map, the rows and the events hold nothing else
// new; ids are distinct UUIDs; createdAt never goes down.
inline void expect_registered(TransferEngine& engine, Database& db, const RecordingEventSink& events,
                              const std::vector<TransferTask>& created, std::size_t before = 0) {
  const auto rows = stored_tasks(db);
  const auto updates = transfer_updates(events);
  ASSERT_EQ(rows.size(), before + created.size());
  ASSERT_EQ(updates.size(), before + created.size());
  EXPECT_EQ(engine.snapshot().size(), before + created.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < created.size(); ++i) {
    const TransferTask& t = created[i];
    SCOPED_TRACE(t.file_name);
    EXPECT_TRUE(is_uuid_v4(t.id)) << t.id;
    EXPECT_TRUE(ids.insert(t.id).second);
    EXPECT_EQ(task_to_json(rows[before + i]), task_to_json(t));
    EXPECT_EQ(updates[before + i], task_to_json(t));
    auto cell = engine.find_task(t.id);
    ASSERT_TRUE(cell);
    std::lock_guard lock(cell->mutex);
    EXPECT_EQ(task_to_json(cell->task), task_to_json(t));
    if (i > 0) {
      EXPECT_GE(t.created_at, created[i - 1].created_at);
    }
    EXPECT_EQ(t.updated_at, t.created_at);
  }
}

struct EnqueueBench : drive::testing::DriveBench {
  TransferEngine& engine() { return *core.state->engine; }
  const fs::path& dir() { return core.dir.path(); }
  void set_settings(const std::function<void(AppSettings&)>& change) {
    AppSettings s = engine().settings();
    change(s);
    engine().replace_settings(s);
  }
  void expect_registered(const std::vector<TransferTask>& created, std::size_t before = 0) {
    testing::expect_registered(engine(), *core.db, *core.events, created, before);
  }
  // The id of the one item of that name in that Drive parent.
  std::string drive_id(const std::string& name, const std::string& parent) {
    std::vector<std::string> found;
    for (const auto& item : fake().items()) {
      if (item.name == name &&
          std::find(item.parents.begin(), item.parents.end(), parent) != item.parents.end()) {
        found.push_back(item.id);
      }
    }
    EXPECT_EQ(found.size(), 1u) << name << " in " << parent;
    return found.empty() ? "" : found[0];
  }
  // Listing requests of the folder view, by folder id, in the order sent.
  std::vector<std::string> listed_folders() {
    std::vector<std::string> out;
    for (const auto& r : drive_requests()) {
      if (r.method != "GET" || r.path != "/drive/v3/files") continue;
      for (const auto& [key, value] : drive::testing::query_params(r.query)) {
        if (key == "q" && value.starts_with("'")) out.push_back(value.substr(1, value.find('\'', 1) - 1));
      }
    }
    return out;
  }
};

}  // namespace zephlane::testing
