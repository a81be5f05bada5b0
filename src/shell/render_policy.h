// Whether the page may be drawn with the GPU. WebKitGTK's hardware acceleration needs a GPU
// behind GL; without one Mesa runs GL on the CPU (llvmpipe), where the compositor first compiles
// its shaders with LLVM and the page's first frame sometimes waits seconds. run() asks this
// once before GTK and WebKit start; when it says no, WebKit skips its DMA-buffer renderer and
// the main window turns acceleration off.
#pragma once

#include <filesystem>

namespace zephlane::shell {

// True when `dri_dir` (normally /dev/dri) holds a DRM render node this process may open for
// reading and writing, and `libgl_always_software` (the LIBGL_ALWAYS_SOFTWARE variable, or
// null) does not force software GL.
bool gpu_rendering_available(const std::filesystem::path& dri_dir, const char* libgl_always_software);

}  // namespace zephlane::shell
