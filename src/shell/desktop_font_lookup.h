// DesktopFontLookup: the desktop font (see desktop_font.h), looked up on a thread of its own.
// Fontconfig's first use reads its whole configuration, and while it rebuilds its cache (a first
// login, fonts just installed) that takes seconds; the main loop never waits for it. Whoever
// needs the font gets it from the main loop once the lookup is done.
#pragma once

#include <functional>
#include <memory>

#include "shell/desktop_font.h"

namespace zephlane::shell {

class DesktopFontLookup {
 public:
  using Answer = std::function<void(const DesktopFont&)>;
  using Post = std::function<void(std::function<void()>)>;

  // Runs `find` on a thread of its own; `post` runs a task on the main loop's thread at a later
  // iteration, from any thread.
  DesktopFontLookup(std::function<DesktopFont()> find, Post post);
  // Answers still waiting are dropped unanswered; the thread ends on its own.
  ~DesktopFontLookup();
  DesktopFontLookup(const DesktopFontLookup&) = delete;
  DesktopFontLookup& operator=(const DesktopFontLookup&) = delete;

  // Main thread only: calls `answer` with the font, at once when the lookup is done, else from
  // the main loop when it is. Answers keep the order they were asked in.
  void when_found(Answer answer);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zephlane::shell
