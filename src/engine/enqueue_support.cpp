#include "engine/enqueue_support.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include <openssl/rand.h>

namespace zephlane {

std::string new_task_id() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw AppError::io("no random bytes for a task id");
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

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
