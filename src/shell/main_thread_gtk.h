// Hands work to the GTK main thread. The core answers commands and emits events on threads of
// its own; GTK and WebKit may only be touched from the main thread, so everything that comes
// back from the core goes through post_to_main.
#pragma once

#include <functional>

namespace zephlane::shell {

// Runs `fn` on the main loop's thread at a later iteration (never inside the caller).
void post_to_main(std::function<void()> fn);

}  // namespace zephlane::shell
