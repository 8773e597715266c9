// Opening the off-screen renderer for a headless run's rendered captures (rendered_frames.h):
// the module that draws with OpenGL ES is loaded only by a run that asks for them.
#pragma once

#include <memory>
#include <string>

#include "rendered_frames.h"

namespace vpc {

// Frames drawn in `look` (0 sharp, 1 crt) at w x h, from the module in module_folder(); null
// with `error` saying why where the module will not load or no context can be made.
std::unique_ptr<RenderedFrames> open_rendered_frames(int look, int w, int h, std::string& error);

}  // namespace vpc
