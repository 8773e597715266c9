// The host's modules (the video encoders, the window): shared objects of their own, loaded
// only by a run that needs them, so that every other run starts without their libraries.
#pragma once

#include <string>
#include <vector>

namespace vpc {

// Where modules are looked for, in order: the executable's own folder (a build), then
// <that folder>/../lib/vga-demos (an installation). Never the current directory or a folder
// from the environment.
std::vector<std::string> module_folders();

// Loads `file` from the first of `folders` that has it, for the life of the process, and
// returns the address of its export `entry`; null with `error` saying where it looked or why
// the module would not load. `purpose` says in that message what needs the module.
void* load_module(const std::vector<std::string>& folders, const char* file, const char* entry,
                  const char* purpose, std::string& error);

}  // namespace vpc
