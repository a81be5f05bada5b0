/*
 * Builds and runs the engine. recover_transfers loads every stored row, first turning rows left
 * queued, hashing or running into paused, then builds the engine and fills its task map;
 * start_loops then starts the scheduler and statistics threads on it. Settings and the task map
 * sit behind shared mutexes, with readers shared and writers unique. The live stop handles are
 * read under running_mutex and the started ids under spawned_mutex.
 */
#include "engine/transfer_engine.h"

#include <algorithm>
#include <thread>

#include "engine/scheduler.h"
#include "engine/stats_loop.h"

namespace zephlane {
namespace {

// The status reset runs before the select, so every loaded row that was in flight reads as paused.
// Only downloads load a chunk plan; uploads keep empty segments.
std::vector<TransferTask> load_transfers(Database& db) {
  db.with_lock([](sqlite3* conn) {
    exec_sql(conn, "UPDATE transfers SET status = 'paused' WHERE status IN ('running', 'hashing', 'queued')");
  });
  return db.with_lock([](sqlite3* conn) {
    Statement select(conn,
                     std::string("SELECT ") + kTransferColumns + " FROM transfers ORDER BY created_at DESC");
    std::vector<TransferTask> tasks;
    while (select.step()) tasks.push_back(read_transfer_row(select));
    for (auto& t : tasks) {
      if (t.direction == TransferDirection::Download) t.segments = load_chunk_plan(conn, t.id);
    }
    return tasks;
  });
}

}  // namespace

TransferEngine::TransferEngine(std::shared_ptr<Database> db_handle, http::HttpClientPool client_pool,
                               const AppSettings& settings, std::shared_ptr<Clock> engine_clock,
                               EngineParts engine_parts)
    : db(std::move(db_handle)),
      pool(std::move(client_pool)),
      clock(std::move(engine_clock)),
      parts(std::move(engine_parts)),
      throttle(settings.speedLimitMbps, clock),
      upload_limit(settings.maxConcurrentUploads),
      download_limit(settings.maxConcurrentDownloads),
      settings_(settings) {}

// Both loops are told to stop and the wake signal is notified so a waiting scheduler sees the
// stop; the jthread members then join in their own destructors, unless the scheduler was detached.
TransferEngine::~TransferEngine() {
  scheduler_.request_stop();
  stats_.request_stop();
  wake.notify();
  // A scheduler pass holds the engine while it hands it to new jobs; when the owner let go
  // meanwhile, the engine ends here on the scheduler's own thread, which cannot join itself. The
  // loop touches nothing of the engine once its stop is requested.
  if (scheduler_.get_id() == std::this_thread::get_id()) scheduler_.detach();
}

AppSettings TransferEngine::settings() const {
  std::shared_lock lock(settings_mutex_);
  return settings_;
}

// A shared try_to_lock fails while replace_settings holds the lock exclusively, giving nullopt
// instead of waiting.
std::optional<AppSettings> TransferEngine::try_settings() const {
  std::shared_lock lock(settings_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return settings_;
}

void TransferEngine::replace_settings(const AppSettings& settings) {
  std::unique_lock lock(settings_mutex_);
  settings_ = settings;
}

std::shared_ptr<SharedTask> TransferEngine::find_task(const std::string& id) const {
  std::shared_lock lock(tasks_mutex_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

std::vector<TaskEntry> TransferEngine::snapshot() const {
  std::shared_lock lock(tasks_mutex_);
  return {tasks_.begin(), tasks_.end()};
}

// The id is read under the task's own mutex, which is released before the map lock is taken, so
// the map lock is never held while a task mutex is awaited. An entry with the same id is replaced.
void TransferEngine::insert_task(const std::shared_ptr<SharedTask>& cell) {
  const std::string id = [&] {
    std::lock_guard task_lock(cell->mutex);
    return cell->task.id;
  }();
  std::unique_lock lock(tasks_mutex_);
  tasks_[id] = cell;
}

// pause_requested is stored before request_stop, so a job that sees the stop reads the right
// intent. An id with no handle returns false and changes nothing.
bool TransferEngine::stop_live_job(const std::string& id, bool pause) {
  std::lock_guard lock(running_mutex);
  auto it = running_handles.find(id);
  if (it == running_handles.end()) return false;
  it->second.pause_requested->store(pause);
  it->second.cancel.request_stop();
  return true;
}

bool TransferEngine::has_live_job(const std::string& id) const {
  std::lock_guard lock(running_mutex);
  return running_handles.contains(id);
}

bool TransferEngine::is_spawned(const std::string& id) const {
  std::lock_guard lock(spawned_mutex);
  return spawned.contains(id);
}

// Both values come from one hold of running_mutex. A job's end is counted under that same mutex as
// its handle goes, so a caller never sees no live job together with a count that misses that job's
// end.
std::pair<bool, std::uint64_t> TransferEngine::live_jobs_and_ended() const {
  std::lock_guard lock(running_mutex);
  return {!running_handles.empty(), jobs_ended.load()};
}

void TransferEngine::start_loops() {
  // Both threads capture this, so they must stop before the members they use are destroyed, which
  // the destructor ensures.
  scheduler_ = std::jthread([this](std::stop_token stop) { run_scheduler(*this, stop); });
  stats_ = std::jthread([this](std::stop_token stop) { run_stats_loop(*this, stop); });
}

// Rows are loaded before the engine exists, so no loop runs while the map fills, and a load
// failure throws before anything is built.
std::shared_ptr<TransferEngine> recover_transfers(std::shared_ptr<Database> db, http::HttpClientPool pool,
                                                  const AppSettings& settings, std::shared_ptr<Clock> clock,
                                                  EngineParts parts) {
  std::vector<TransferTask> tasks = load_transfers(*db);
  auto engine = std::make_shared<TransferEngine>(std::move(db), std::move(pool), settings, std::move(clock),
                                                 std::move(parts));
  // Each task is moved into its own SharedTask; the map keeps none of the select's newest-first
  // order.
  for (auto& task : tasks) engine->insert_task(std::make_shared<SharedTask>(std::move(task)));
  return engine;
}

std::int64_t engine_now_ms(const TransferEngine& engine) {
  return engine.clock->wall_ms();
}

}  // namespace zephlane
