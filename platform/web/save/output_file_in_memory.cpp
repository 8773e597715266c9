// The files the Linux programs write, made in memory for the page's save module: the PNG and
// GIF code writes to an OutputFile's stream as on Linux, and the page downloads the bytes of
// the file committed last. Nothing here touches a file system; the names are only labels.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "output_file.h"
#include "saved_file.h"

namespace vpc {
namespace {

// The buffers open_memstream fills, a slot per open file.
struct MemoryFile {
  char* data = nullptr;
  size_t size = 0;
  bool used = false;
};
MemoryFile files[max_temporaries];

SavedFile last_saved;

}  // namespace

bool OutputFile::create(const std::string& path, std::string& error) {
  discard();
  for (int i = 0; i < max_temporaries; ++i) {
    if (files[i].used) continue;
    files[i] = MemoryFile{};
    stream_ = open_memstream(&files[i].data, &files[i].size);
    if (stream_ == nullptr) {
      error = "out of memory";
      return false;
    }
    files[i].used = true;
    slot_ = i;
    path_ = path;
    return true;
  }
  error = "too many files at once";
  return false;
}

bool OutputFile::commit(std::string& error) {
  bool taken = false;
  return finish_as(path_, true, taken, error);
}

bool OutputFile::commit_new(const std::string& path, bool& taken, std::string& error) {
  return finish_as(path, false, taken, error);
}

bool OutputFile::finish_as(const std::string& path, bool, bool& taken, std::string& error) {
  taken = false;
  if (stream_ == nullptr) {
    error = "no file open";
    return false;
  }
  const bool closed = fclose(stream_) == 0;
  stream_ = nullptr;
  MemoryFile& f = files[slot_];
  if (!closed) {
    free(f.data);
    f = MemoryFile{};
    slot_ = -1;
    error = "out of memory";
    return false;
  }
  release_saved_file();
  last_saved = SavedFile{reinterpret_cast<uint8_t*>(f.data), f.size};
  f = MemoryFile{};
  slot_ = -1;
  path_ = path;
  return true;
}

void OutputFile::discard() {
  if (stream_ != nullptr) {
    fclose(stream_);
    stream_ = nullptr;
  }
  if (slot_ >= 0) {
    free(files[slot_].data);
    files[slot_] = MemoryFile{};
    slot_ = -1;
  }
}

SavedFile saved_file() {
  return last_saved;
}

void release_saved_file() {
  free(last_saved.data);
  last_saved = SavedFile{};
}

}  // namespace vpc
