// The host's modules (the video encoders, the window): shared objects of their own, loaded
// only by a run that needs them, so that every other run starts without their libraries.
#pragma once

#include <string>

namespace vpc {

// The one folder modules are loaded from: the folder the installation put them in, as the
// install step wrote it into the installed executable, else the build's own bin/ for an
// executable the build put there. Never a folder found from where the executable was copied to, the
// current directory or the environment. Empty with `error` set for a copy that has neither.
std::string module_folder(std::string& error);

// Loads `file` from `folder` for the life of the process and returns the address of its export
// `entry`; null with `error` naming the module or folder and saying why not. The module and
// every folder on its path must be owned by root or the user running the program, and be
// writable by nobody else (a sticky folder such as /tmp excepted, where no one else can replace
// what its owner made); the module must be a whole regular file. It is opened without blocking
// and checked before it is mapped, so that a FIFO cannot hang the run or a truncated file end
// it with SIGBUS. `purpose` names in a message what needs the module.
void* load_module(const std::string& folder, const char* file, const char* entry,
                  const char* purpose, std::string& error);

}  // namespace vpc
