#include "platform/heap_trim.h"

#include <malloc.h>

#include <atomic>
#include <thread>

namespace zephlane::platform {

void configure_heap() {
  // Blocks from 32 MB are mapped on their own, as the raised threshold had them; the free top of
  // any arena above 8 MB goes back at once. Transfer buffers (2 MB a stream) stay well below.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void release_free_heap_soon(std::chrono::milliseconds after) {
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  std::thread([after] {
    std::this_thread::sleep_for(after);
    pending = false;
    // Every arena, not only the main one: the worker threads' arenas hold the command's share.
    malloc_trim(0);
  }).detach();
}

}  // namespace zephlane::platform
