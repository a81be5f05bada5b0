// Hands the free pages of the process's heap back to the system. The C library keeps memory that
// a large answer freed (a listing of 100,000 local entries passes through about 100 MB of
// transient JSON on a worker thread) in its per-thread arenas, so without this the app's
// resident size stays at its highest point for good.
//
//   platform::release_free_heap_soon(1s);  // once a large reply has been made
#pragma once

#include <chrono>

namespace zephlane::platform {

// Fixes the C library's thresholds, at start-up while one thread runs. By default they rise
// once a block of 32 MB has been freed (a listing's text is one), after which the worker
// threads' arenas never hand free memory back: neither free() nor a trim shrinks their top.
void configure_heap();

// Trims every arena `after` from now, on a thread of its own; calls meanwhile share it. A caller
// whose freed memory another thread still holds waits until that thread is done with it.
void release_free_heap_soon(std::chrono::milliseconds after);

}  // namespace zephlane::platform
