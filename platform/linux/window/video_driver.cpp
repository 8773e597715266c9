#include "video_driver.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "x_window_errors.h"

namespace vpc {
namespace {

bool wayland_display_exists() {
  const char* dir = getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  const char* name = getenv("WAYLAND_DISPLAY");
  // An absolute WAYLAND_DISPLAY is used as it is; a relative one is joined to the runtime
  // directory, so with /run/user/1000 and no name this gives /run/user/1000/wayland-0.
  std::string path =
      name != nullptr && *name == '/'
          ? std::string(name)
          : std::string(dir) + "/" + (name != nullptr && *name != '\0' ? name : "wayland-0");
  return access(path.c_str(), F_OK) == 0;
}

}  // namespace

std::string headless_advice(const char* program) {
  // A GIF, as giflib is always there where FFmpeg's libraries may not be.
  const std::string p = program;
  // The program's path is also the stem of the recording, so the GIF lands beside the program.
  return "run it headless, as in '" + p + " --headless --frames 700 --record " + p + ".gif'";
}

bool open_video(const char* program, void (*on_lost_x_display)()) {
  const char* chosen = getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && *chosen != '\0') {
    if (strcmp(chosen, "x11") == 0) watch_x_display(on_lost_x_display);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    fprintf(stderr, "%s: cannot open a window with SDL_VIDEODRIVER=%s (%s); %s\n", program, chosen,
            SDL_GetError(), headless_advice(program).c_str());
    return false;
  }
  std::string tried;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (strcmp(name, "offscreen") == 0 || strcmp(name, "dummy") == 0 || strcmp(name, "evdev") == 0)
      continue;
    // The Wayland library complains on stderr when it finds no compositor; look first.
    if (strcmp(name, "wayland") == 0 && !wayland_display_exists()) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    if (strcmp(name, "x11") == 0) watch_x_display(on_lost_x_display);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    tried += tried.empty() ? name : std::string(", ") + name;
  }
  fprintf(stderr, "%s: no display to open a window on (tried %s); %s, or under Xvfb\n", program,
          tried.c_str(), headless_advice(program).c_str());
  return false;
}

}  // namespace vpc
