// Xlib as the window borrows it: SDL loads it where it drives an X display, and nothing of ours
// links it, so a run on Wayland or KMSDRM never loads it at all.
#pragma once

#include <dlfcn.h>

namespace vpc {

// The Xlib function `name`, of type `F`, or null. Without `load` only an Xlib that SDL already
// loaded is used, and it stays loaded for as long as SDL keeps it; with `load` it is loaded
// (just before SDL's X driver would) and kept for the life of the process.
template <class F>
F* xlib_function(const char* name, bool load = false) {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | (load ? 0 : RTLD_NOLOAD));
  if (xlib == nullptr) return nullptr;
  F* function = reinterpret_cast<F*>(dlsym(xlib, name));
  if (!load) dlclose(xlib);
  return function;
}

}  // namespace vpc
