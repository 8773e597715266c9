// X errors about a window this program has destroyed, which must not end a good run.
#pragma once

#include <SDL.h>

namespace vpc {

// SDL wakes its waiting main thread by sending an event to the window over a second X
// connection. A wake sent just as the window is destroyed may reach the server after the
// destroy, and its BadWindow comes back while SDL closes that connection, where Xlib's default
// handler would end the process with status 1. SDL puts back the handler it found when it
// opened the display, so this must run before the X video driver starts: it loads Xlib (as
// that driver is about to) and puts a handler in front of the one there, passing on every
// error but BadWindow on a window given to `forget_x_window`.
void tolerate_errors_on_forgotten_x_windows();

// Before destroying `window`: X errors naming it are expected from now on.
void forget_x_window(SDL_Window* window);

}  // namespace vpc
