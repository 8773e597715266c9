#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace vpc {
namespace {

// Temporaries that exist right now, for removal at exit or from a signal handler. A slot is
// claimed by its writer, filled, then published; a handler only reads published names.
constexpr int max_temporaries = 32;
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 published
  char name[PATH_MAX];
};
TemporarySlot temporaries[max_temporaries];

int publish_temporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < max_temporaries; ++i) {
    int expected = 0;
    if (!temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
    memcpy(temporaries[i].name, name.c_str(), name.size() + 1);
    temporaries[i].state.store(2);
    return i;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) temporaries[slot].state.store(0);
}

void remove_at_exit() {
  remove_unfinished_files();
}

// `path`.tmp followed by random letters: a name another user cannot plant in advance.
std::string temporary_name(const std::string& path) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness O_EXCL still keeps the file safe; only the name is guessable.
    const uint64_t fallback = static_cast<uint64_t>(getpid()) * 2654435761u ^ 0x9E3779B97F4A7C15u;
    memcpy(bytes, &fallback, sizeof bytes);
  }
  std::string name = path + ".tmp";
  for (unsigned char b : bytes) name += letters[b % (sizeof letters - 1)];
  return name;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

uint64_t unfinished_bytes() {
  uint64_t bytes = 0;
  struct stat st;
  for (TemporarySlot& slot : temporaries)
    if (slot.state.load() == 2 && stat(slot.name, &st) == 0)
      bytes += static_cast<uint64_t>(st.st_size);
  return bytes;
}

void remove_unfinished_files() {
  for (TemporarySlot& slot : temporaries)
    if (slot.state.load() == 2) unlink(slot.name);
}

bool OutputFile::create(const std::string& path, std::string& error) {
  discard();
  static const bool registered = atexit(remove_at_exit) == 0;
  (void)registered;
  path_ = path;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_ = temporary_name(path);
    fd_ = open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = "cannot create a file beside it: " + std::string(strerror(errno));
    return false;
  }
  slot_ = publish_temporary(temp_);
  stream_ = fdopen(fd_, "w+b");
  if (stream_ == nullptr) {
    error = strerror(errno);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = "nothing was written";
    return false;
  }
  bool ok = fflush(stream_) == 0;
  if (!ok) error = strerror(errno);
  const int closed = fclose(stream_);
  stream_ = nullptr;
  fd_ = -1;
  if (ok && closed != 0) {
    error = strerror(errno);
    ok = false;
  }
  if (ok && rename(temp_.c_str(), path_.c_str()) != 0) {
    error = "cannot rename it into place: " + std::string(strerror(errno));
    ok = false;
  }
  if (!ok) unlink(temp_.c_str());
  forget_temporary(slot_);
  slot_ = -1;
  temp_.clear();
  return ok;
}

void OutputFile::discard() {
  if (stream_ != nullptr) {
    fclose(stream_);
  } else if (fd_ >= 0) {
    close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  forget_temporary(slot_);
  slot_ = -1;
}

bool can_create_beside(const std::string& path, std::string& why) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = "is a directory";
    return false;
  }
  const std::string dir = folder_of(path);
  if (stat(dir.c_str(), &st) != 0) {
    why = errno == ENOENT || errno == ENOTDIR ? "its directory does not exist"
                                              : "its directory: " + std::string(strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = "its directory does not exist";
    return false;
  }
  OutputFile trial;
  if (!trial.create(path, why)) return false;
  trial.discard();
  return true;
}

}  // namespace vpc
