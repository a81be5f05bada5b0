#include "engine/enqueue_support.h"

#include "core/uuid.h"

namespace zephlane {

std::string new_task_id() { return random_uuid_v4(); }

const drive::DriveClient& engine_drive(const TransferEngine& engine) {
  if (!engine.parts.drive) throw AppError::auth("Bạn chưa đăng nhập tài khoản Google Drive.");
  return *engine.parts.drive;
}

std::string initial_protocol(const AppSettings& settings) {
  return settings.enableHttp3 ? "H3/QUIC" : "H2";
}

std::shared_ptr<SharedTask> store_new_task(TransferEngine& engine, const TransferTask& task) {
  upsert_transfer(*engine.db, task);
  auto cell = std::make_shared<SharedTask>(task);
  engine.insert_task(cell);
  return cell;
}

void announce_new_task(TransferEngine& engine, SharedTask& cell) {
  // Under the task's mutex, so a worker that already picked the task up is never announced
  // over by its older, queued state.
  std::lock_guard lock(cell.mutex);
  emit_transfer_update(*engine.parts.events, cell.task);
}

std::shared_ptr<SharedTask> register_new_task(TransferEngine& engine, const TransferTask& task) {
  auto cell = store_new_task(engine, task);
  announce_new_task(engine, *cell);
  return cell;
}

}  // namespace zephlane
