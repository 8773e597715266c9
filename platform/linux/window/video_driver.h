// Opening SDL's video on a display that someone can see.
#pragma once

#include <string>

namespace vpc {

// What to do instead of a window: a headless command that runs as it stands.
std::string headless_advice(const char* program);

// Initialises SDL's video subsystem. SDL quietly falls back to its offscreen driver when no
// display opens, which would run the program in a window nobody sees, so unless the user chose
// a driver (SDL_VIDEODRIVER) only real ones are tried. Says on stderr why when none opens.
// Where it tries X, X errors are watched from before the driver starts (x_window_errors.h),
// and a broken connection calls `on_lost_x_display`, which does not return.
bool open_video(const char* program, void (*on_lost_x_display)());

}  // namespace vpc
