/*
 * Checks when GPU rendering counts as available. The DRM folder must hold a render node this user
 * can open, and LIBGL_ALWAYS_SOFTWARE must not force software GL. The table test builds each
 * case's folder fresh and passes the variable's value in directly. The permission test makes a
 * node unopenable, then adds an openable one beside it.
 */
#include "shell/render_policy.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zephlane::shell {
namespace {

void touch(const std::filesystem::path& path) {
  std::ofstream(path).put('\n');
}

// Only "1" and "true" force software GL here; "0", "false" and the empty string leave GPU
// rendering on. A renderD name counts whatever its number is.
TEST(RenderPolicy, NeedsAnOpenableRenderNodeAndNoForcedSoftwareGl) {
  struct Case {
    std::vector<std::string> nodes;  // files in the DRM folder; none and no folder differ below
    bool folder_exists;
    const char* libgl_always_software;
    bool available;
  };
  const Case cases[] = {
      {{"card0", "renderD128"}, true, nullptr, true},
      {{"renderD129"}, true, nullptr, true},
      {{"card0"}, true, nullptr, false},  // a display card alone: no render node for WebKit
      {{}, true, nullptr, false},
      {{}, false, nullptr, false},
      {{"renderD128"}, true, "1", false},
      {{"renderD128"}, true, "true", false},
      {{"renderD128"}, true, "0", true},
      {{"renderD128"}, true, "false", true},
      {{"renderD128"}, true, "", true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh temp folder, so nodes from one case never reach the next.
    testing::TempDir temp;
    std::filesystem::path dri = temp.path() / "dri";
    if (c.folder_exists) std::filesystem::create_directory(dri);
    for (const auto& node : c.nodes) touch(dri / node);
    std::string context =
        std::to_string(c.nodes.size()) + " nodes, folder " + (c.folder_exists ? "present" : "absent") +
        ", LIBGL_ALWAYS_SOFTWARE=" + (c.libgl_always_software ? c.libgl_always_software : "(unset)");
    EXPECT_EQ(gpu_rendering_available(dri, c.libgl_always_software), c.available) << context;
  }
}

TEST(RenderPolicyPermissionTest, RenderNodeThisUserCannotOpenDoesNotCount) {
  // Root opens files whatever their mode bits say, so as root the 0444 node would still count.
  ZEPHLANE_SKIP_AS_ROOT();
  testing::TempDir temp;
  std::filesystem::path dri = temp.path() / "dri";
  std::filesystem::create_directory(dri);
  touch(dri / "renderD128");
  // The node is read-only for everyone. That it then stops counting shows the check needs more
  // than read access to open it.
  chmod((dri / "renderD128").c_str(), 0444);
  EXPECT_FALSE(gpu_rendering_available(dri, nullptr));
  // One openable node is enough, even when an unopenable one sits beside it.
  touch(dri / "renderD129");
  EXPECT_TRUE(gpu_rendering_available(dri, nullptr));
}

}  // namespace
}  // namespace zephlane::shell
