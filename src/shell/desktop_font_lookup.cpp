#include "shell/desktop_font_lookup.h"

#include <thread>
#include <utility>
#include <vector>

namespace zephlane::shell {

// Shared with the lookup's thread and the task it posts, which may outlive the lookup.
struct DesktopFontLookup::State {
  DesktopFont font;    // written by the thread before it posts; read on the main thread after
  bool found = false;  // main thread, as everything below
  std::vector<Answer> waiting;
};

DesktopFontLookup::DesktopFontLookup(std::function<DesktopFont()> find, Post post)
    : state_(std::make_shared<State>()) {
  std::thread([state = state_, find = std::move(find), post = std::move(post)] {
    state->font = find();
    post([state] {
      state->found = true;
      for (Answer& answer : std::exchange(state->waiting, {})) answer(state->font);
    });
  }).detach();
}

DesktopFontLookup::~DesktopFontLookup() {
  state_->waiting.clear();
}

void DesktopFontLookup::when_found(Answer answer) {
  if (state_->found) {
    answer(state_->font);
  } else {
    state_->waiting.push_back(std::move(answer));
  }
}

}  // namespace zephlane::shell
