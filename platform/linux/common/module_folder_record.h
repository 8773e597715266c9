// The record in an executable that names the folder its installation put the modules in. The
// build leaves it empty; the install step writes the folder after the marker in the installed
// copy (packaging/set_module_folder.cpp), as CMake rewrites an installed library search path.
#pragma once

#include <stddef.h>

namespace vpc {

// A macro as well, for the record's initialiser in the executable.
#define DEMOS_MODULE_FOLDER_MARKER "vga-demos installed module folder:"
constexpr char module_folder_marker[] = DEMOS_MODULE_FOLDER_MARKER;
// The marker, the folder and its terminating NUL.
constexpr size_t module_folder_record_size = 1024;

}  // namespace vpc
