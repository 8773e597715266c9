#include "x_window_errors.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

#include "x_library.h"

namespace vpc {
namespace {

// One window a run; Xlib calls the handler on whichever thread read the error.
std::atomic<XID> forgotten{None};
XErrorHandler passed_on = nullptr;
// Setting up, on the main thread alone: errors are noted here, the first of them kept.
std::atomic<bool> setting_up{false};
char setup_error[200] = "";
bool setup_error_noted = false;
void (*lost_handler)() = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->resourceid != None &&
      error->resourceid == forgotten.load())
    return 0;
  if (setting_up.load()) {
    if (!setup_error_noted) {
      char text[120] = "";
      if (const auto get = xlib_function<decltype(XGetErrorText)>("XGetErrorText"))
        get(display, error->error_code, text, sizeof text);
      snprintf(setup_error, sizeof setup_error, "X error %s (request %d.%d)",
               text[0] != '\0' ? text : "of an unknown kind", error->request_code,
               error->minor_code);
      setup_error_noted = true;
    }
    return 0;
  }
  return passed_on != nullptr ? passed_on(display, error) : 0;
}

// The local X server's sockets (abstract and in /tmp), to ask from a signal handler whether
// the server is still there; none for a display over TCP.
struct ServerAddress {
  sockaddr_un address = {};
  socklen_t length = 0;
};
ServerAddress server_sockets[2];
int server_socket_count = 0;
struct sigaction fault_handlers_before[2];
constexpr int fault_signals[2] = {SIGSEGV, SIGBUS};
bool guarding_faults = false;

void find_server_sockets() {
  server_socket_count = 0;
  const char* display = getenv("DISPLAY");
  if (display == nullptr) return;
  const char* colon = strrchr(display, ':');
  if (colon == nullptr) return;
  const size_t host = static_cast<size_t>(colon - display);
  if (host != 0 && !(host == 4 && strncmp(display, "unix", 4) == 0)) return;
  char number[16] = "";
  size_t n = 0;
  for (const char* c = colon + 1; *c >= '0' && *c <= '9' && n + 1 < sizeof number; ++c)
    number[n++] = *c;
  if (n == 0) return;
  for (int abstract = 1; abstract >= 0; --abstract) {
    ServerAddress& a = server_sockets[server_socket_count++];
    a.address.sun_family = AF_UNIX;
    snprintf(a.address.sun_path + abstract, sizeof a.address.sun_path - 1, "/tmp/.X11-unix/X%s",
             number);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract +
                                      strlen(a.address.sun_path + abstract));
  }
}

bool is_server_address(const sockaddr_un& address, socklen_t length) {
  for (int i = 0; i < server_socket_count; ++i)
    if (length == server_sockets[i].length &&
        memcmp(&address, &server_sockets[i].address, length) == 0)
      return true;
  return false;
}

// Async-signal-safe: whether the local server is gone. Either a connection of this process to
// it was closed from its end (the server closes its clients' first as it ends), or no socket
// of it takes a connection any more.
bool x_server_gone() {
  if (server_socket_count == 0) return false;
  const int saved = errno;
  bool gone = false;
  for (int fd = 0; fd < 1024 && !gone; ++fd) {
    sockaddr_un peer = {};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !is_server_address(peer, length))
      continue;
    pollfd p = {fd, POLLRDHUP, 0};
    gone = poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  if (!gone) {
    gone = true;
    for (int i = 0; i < server_socket_count && gone; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        gone = false;
        break;
      }
      gone = connect(fd, reinterpret_cast<const sockaddr*>(&server_sockets[i].address),
                     server_sockets[i].length) != 0;
      close(fd);
    }
  }
  errno = saved;
  return gone;
}

// OpenGL's libraries talk to the server over the same connection and do not all check its
// replies: one that meets the server gone while the window is set up may fault before Xlib
// sees the connection broken. Such a fault is the lost display; any other goes on to the
// handler that was there, by the fault coming again once this one has put it back.
void on_fault_in_setup(int signal_number, siginfo_t* info, void*) {
  if (lost_handler != nullptr && x_server_gone()) lost_handler();
  for (int i = 0; i < 2; ++i)
    if (fault_signals[i] == signal_number)
      sigaction(signal_number, &fault_handlers_before[i], nullptr);
  // A signal sent (kill, raise) does not come again by itself.
  if (info->si_code <= 0) raise(signal_number);
}

int on_x_io_error(Display*) {
  if (lost_handler != nullptr) lost_handler();
  _Exit(1);  // a handler that returns has Xlib exit; not reached with ours
}

}  // namespace

void tolerate_errors_on_forgotten_x_windows() {
  if (passed_on != nullptr) return;
  // The X video driver opens this same library next; it stays loaded for the handler.
  const auto set = xlib_function<decltype(XSetErrorHandler)>("XSetErrorHandler", true);
  if (set == nullptr) return;
  passed_on = set(&on_x_error);
  if (passed_on == &on_x_error) passed_on = nullptr;
}

void forget_x_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    forgotten = info.info.x11.window;
}

void watch_x_display(void (*on_lost)()) {
  tolerate_errors_on_forgotten_x_windows();
  const auto set = xlib_function<decltype(XSetIOErrorHandler)>("XSetIOErrorHandler", true);
  if (set == nullptr) return;
  lost_handler = on_lost;
  set(&on_x_io_error);
  setting_up = true;
  if (guarding_faults) return;
  find_server_sockets();
  struct sigaction guard = {};
  guard.sa_sigaction = &on_fault_in_setup;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK;  // on the alternate stack, should there be one
  sigemptyset(&guard.sa_mask);
  for (int i = 0; i < 2; ++i) sigaction(fault_signals[i], &guard, &fault_handlers_before[i]);
  guarding_faults = true;
}

bool take_x_setup_error(std::string& what) {
  if (!setup_error_noted) return false;
  what = setup_error;
  setup_error_noted = false;
  return true;
}

void x_setup_done() {
  setting_up = false;
  if (!guarding_faults) return;
  for (int i = 0; i < 2; ++i) sigaction(fault_signals[i], &fault_handlers_before[i], nullptr);
  guarding_faults = false;
}

}  // namespace vpc
