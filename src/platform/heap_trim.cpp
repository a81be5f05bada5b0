#include "platform/heap_trim.h"

#include <malloc.h>

namespace zephlane::platform {

void release_free_heap() {
  // Every arena, not only the main one: the worker threads' arenas hold the command's share.
  malloc_trim(0);
}

}  // namespace zephlane::platform
