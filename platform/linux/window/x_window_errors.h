// X errors as the window meets them: errors about a window this program has destroyed, which
// must not end a good run, and errors and a lost connection while the window is being set up,
// which must end in a message of our own (or a fallback) rather than in Xlib's exit.
#pragma once

#include <SDL.h>

#include <string>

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

// Before SDL's X video driver starts, as for the errors above: from here on a broken
// connection (the server gone, ssh -X dropped) calls `on_lost`, which must not return, in
// place of Xlib's handler that exits at once; and until `x_setup_done` any other X error (an
// OpenGL driver that cannot start, say) is noted instead of ending the process, for the step
// that made it to see with `take_x_setup_error`. Until then, too, a crash (SIGSEGV, SIGBUS)
// with the local server gone is taken as the lost display: OpenGL's libraries may fault on
// the replies they never get. Any other crash goes to the handler that was there before.
void watch_x_display(void (*on_lost)());
// The first X error noted since the last call, if any, as words for a message.
bool take_x_setup_error(std::string& what);
// The window is up: X errors from now on are passed on as before, and crashes go to the
// handlers that were there.
void x_setup_done();

}  // namespace vpc
