// Each module is loaded once for the process: the window's, the video encoders' and the
// off-screen renderer's alike.
#pragma once

#include <string>

namespace vpc {

// Loads a module from `folder`, returning its entry, or null with `error` saying why not.
using ModuleLoad = void* (*)(const std::string& folder, std::string& error);

// The entry of the module `file`, loaded by `load` from module_folder() on the first call for
// that file; every later call, from any thread, has the first one's outcome, its error
// included, so that a module that would not load is not tried again halfway through a run.
void* module_entry_once(const char* file, ModuleLoad load, std::string& error);

}  // namespace vpc
