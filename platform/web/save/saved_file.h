// The bytes of the file the save module finished last, held until the page has taken them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vpc {

struct SavedFile {
  uint8_t* data = nullptr;
  size_t size = 0;
};

SavedFile saved_file();
// Frees the bytes; a file finished later replaces them as well.
void release_saved_file();

}  // namespace vpc
