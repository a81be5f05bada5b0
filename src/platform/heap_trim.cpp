#include "platform/heap_trim.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zephlane::platform {

void configure_heap() {
  // Blocks from 32 MB are mapped on their own, as the raised threshold had them; the free top of
  // any arena above 8 MB goes back at once. Transfer buffers (2 MB a stream) stay well below.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void release_free_heap_soon() {
  // Later, not now: the caller has the answer's text still to send, and the main thread frees it
  // only once it has gone.
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    pending = false;
    // Every arena, not only the main one: the worker threads' arenas hold the command's share.
    malloc_trim(0);
  }).detach();
}

}  // namespace zephlane::platform
