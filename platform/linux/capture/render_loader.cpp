#include "render_loader.h"

#include "module_cache.h"
#include "module_loader.h"

namespace vpc {

std::unique_ptr<RenderedFrames> open_rendered_frames(int look, int w, int h, std::string& error) {
  const auto entry = reinterpret_cast<OpenRenderedFramesFn>(module_entry_once(
      render_module_file,
      [](const std::string& folder, std::string& why) {
        return load_module(folder, render_module_file, render_module_entry, "rendered captures",
                           why);
      },
      error));
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<RenderedFrames>(entry(render_module_abi, look, w, h, &error));
}

}  // namespace vpc
