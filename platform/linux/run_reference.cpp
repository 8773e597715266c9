#include "run_reference.h"

namespace vpc {
namespace {

constexpr ReferenceRow exit_statuses[] = {
    {"0",
     "The program ended (its return code is always 0), `--frames` was reached, or the window was "
     "closed."},
    {"1",
     "The run failed: a file could not be written (each one that failed is named), a "
     "screenshot's frame was never reached, there is no display for a window, the display was "
     "lost (its files are finished first), `--rendered` could not draw off-screen (no file is "
     "made), or standard output could not be written."},
    {"2",
     "Bad options (an unknown option or key, a malformed or out-of-range number, a file that "
     "cannot be written, a headless run that nothing would end, a window's option with "
     "`--headless`), reported with the option's name before anything runs."},
    {"3",
     "A headless run with `--keys` and no `--frames` whose program had not ended 1000 frames "
     "after the last frame that `--keys` or `--screenshot` names; its files are finished."},
    {"128+{N}",
     "Stopped by signal {N}: 130 for Ctrl+C (SIGINT), 143 for SIGTERM, 129 for SIGHUP, with every "
     "file finished."},
};

constexpr ReferenceRow environment[] = {
    {"DISPLAY, WAYLAND_DISPLAY",
     "The display the window opens on. Without one the program says so in one line, naming a "
     "headless command that works instead, and exits with status 1."},
    {"SDL_VIDEODRIVER",
     "The SDL video driver to use. When it is not set, only real displays are tried (x11, "
     "wayland, KMSDRM)."},
    {"SDL_FRAMEBUFFER_ACCELERATION",
     "Set to 1, the window is drawn by SDL's renderer where `--presenter auto` would take the "
     "window surface (OpenGL drawn on the CPU)."},
    {"DEMOS_WINDOW_STATS",
     "Set, the window reports on standard error whether its presents wait for the display's "
     "refresh and, at the end, how long after its retrace each frame reached the screen."},
    {"DEMOS_SIMULATED_REFRESH_HZ",
     "A rate in hertz: the window behaves as on a display refreshing at that rate whose presents "
     "wait for its refresh, for testing under a virtual X server, which has none."},
    {"EGL_PLATFORM",
     "The EGL platform `--rendered` draws off-screen on (as Mesa reads it); when it is not set, "
     "Mesa's surfaceless platform, which needs no display."},
};

}  // namespace

std::span<const ReferenceRow> exit_status_table() {
  return exit_statuses;
}

std::span<const ReferenceRow> environment_table() {
  return environment;
}

}  // namespace vpc
