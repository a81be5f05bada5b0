// Hands the free pages of the process's heap back to the system. The C library keeps memory that
// a large answer freed (a listing of 100,000 local entries passes through about 100 MB of
// transient JSON on a worker thread and again on the main thread) in its per-thread arenas, so
// without this the app's resident size stays at its highest point for good.
//
//   platform::release_free_heap();  // after a large reply has been handed over and freed
#pragma once

namespace zephlane::platform {

void release_free_heap();

}  // namespace zephlane::platform
