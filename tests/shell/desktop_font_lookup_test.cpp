#include "shell/desktop_font_lookup.h"

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zephlane::shell {
namespace {

// A GLib main loop of the test's own; tasks posted to it from any thread run on the test's.
class MainLoop {
 public:
  MainLoop() : context_(g_main_context_new(), g_main_context_unref), ran_(std::make_shared<int>(0)) {}

  DesktopFontLookup::Post post() {
    return [context = context_, ran = ran_](std::function<void()> task) {
      struct Task {
        std::function<void()> fn;
        std::shared_ptr<int> ran;
      };
      GSource* source = g_idle_source_new();
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            auto* task = static_cast<Task*>(data);
            task->fn();
            ++*task->ran;
            return G_SOURCE_REMOVE;
          },
          new Task{std::move(task), ran}, [](gpointer data) { delete static_cast<Task*>(data); });
      g_source_attach(source, context.get());
      g_source_unref(source);
    };
  }

  // Iterates until `done` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(context_.get(), TRUE);
  }

  // An idle callback counting the loop's iterations until `stop` holds.
  void count_iterations(int* count) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          ++*static_cast<int*>(data);
          return G_SOURCE_CONTINUE;
        },
        count, nullptr);
    heartbeat_ = g_source_attach(source, context_.get());
    g_source_unref(source);
  }
  void stop_counting() { g_source_destroy(g_main_context_find_source_by_id(context_.get(), heartbeat_)); }

  int tasks_run() const { return *ran_; }

 private:
  std::shared_ptr<GMainContext> context_;
  std::shared_ptr<int> ran_;  // the loop's thread only
  guint heartbeat_ = 0;
};

DesktopFont dejavu() {
  return DesktopFont{"DejaVu Sans",
                     DesktopFontFaces{"/fonts/DejaVuSans.ttf", "/fonts/DejaVuSans-Bold.ttf", "font/ttf"}};
}

// A lookup that waits until the test opens its gate, as fontconfig does while it rebuilds its cache.
std::function<DesktopFont()> held_lookup(std::shared_future<void> gate) {
  return [gate] {
    gate.wait();
    return dejavu();
  };
}

TEST(DesktopFontLookup, AHeldLookupLeavesTheMainLoopRunningAndAnswersWhenDone) {
  MainLoop loop;
  std::promise<void> gate;
  DesktopFontLookup lookup(held_lookup(gate.get_future().share()), loop.post());

  std::vector<std::string> answered;
  lookup.when_found([&](const DesktopFont& font) {
    answered.push_back("regular " + (font.faces ? font.faces->regular : "none"));
  });
  lookup.when_found([&](const DesktopFont& font) {
    answered.push_back("bold " + (font.faces ? font.faces->bold : "none"));
  });
  int iterations = 0;
  loop.count_iterations(&iterations);
  loop.run_until([&] { return iterations >= 3; });
  loop.stop_counting();
  EXPECT_TRUE(answered.empty()) << "answered while the lookup was held";

  gate.set_value();
  loop.run_until([&] { return answered.size() >= 2; });
  EXPECT_EQ(answered,
            (std::vector<std::string>{"regular /fonts/DejaVuSans.ttf", "bold /fonts/DejaVuSans-Bold.ttf"}));

  // Once found, later askers are answered at once.
  std::optional<std::string> family;
  lookup.when_found([&](const DesktopFont& font) { family = font.sans_serif; });
  EXPECT_EQ(family, "DejaVu Sans");
}

TEST(DesktopFontLookup, AnswersWaitingWhenTheLookupGoesAreDropped) {
  MainLoop loop;
  std::promise<void> gate;
  bool answered = false;
  {
    DesktopFontLookup lookup(held_lookup(gate.get_future().share()), loop.post());
    lookup.when_found([&](const DesktopFont&) { answered = true; });
  }
  gate.set_value();
  loop.run_until([&] { return loop.tasks_run() == 1; });  // the thread's news of its end
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace zephlane::shell
