#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace vpc {
namespace {

// Temporaries that exist right now, for removal at exit or from a signal handler. A slot is
// claimed by its writer, filled, then published; a handler only reads published names.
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

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The longest file name the folder's file system takes.
size_t longest_name(const std::string& folder) {
  const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  return static_cast<size_t>(name_max > 0 ? name_max : NAME_MAX);
}

// `path`.tmp followed by random letters: a name another user cannot plant in advance. Where
// that would be longer than the file system takes, the end of the final name gives way.
std::string temporary_name(const std::string& path) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness O_EXCL still keeps the file safe; only the name is guessable.
    const uint64_t fallback = static_cast<uint64_t>(getpid()) * 2654435761u ^ 0x9E3779B97F4A7C15u;
    memcpy(bytes, &fallback, sizeof bytes);
  }
  std::string suffix = ".tmp";
  for (unsigned char b : bytes) suffix += letters[b % (sizeof letters - 1)];
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t keep = longest_name(folder_of(path)) - suffix.size();
  if (path.size() - base <= keep) return path + suffix;
  return path.substr(0, base + keep) + suffix;
}

// Renames `from` to `to` unless `to` exists, in one step, so that two processes choosing the
// same name cannot both have it. File systems without RENAME_NOREPLACE get a hard link, which
// fails as well on a name that is taken, and an unlink.
bool rename_unless_taken(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

// Why the temporary could not be renamed onto an existing `path`, or empty if it could.
// `folder` is the folder's own status.
std::string why_not_replaceable(const std::string& path, const struct stat& folder) {
  struct stat target;
  if (lstat(path.c_str(), &target) != 0) return "";
  // In a folder with the sticky bit (/tmp), only the file's owner, the folder's or root may
  // replace a file.
  const uid_t me = geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && target.st_uid != me && folder.st_uid != me)
    return "it belongs to another user in a folder where only the owner may replace it";
  if (!S_ISREG(target.st_mode)) return "";
  // Not even root may replace an immutable or append-only file. Without read permission the
  // flags cannot be read, and the rename at the end has the last word.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  if (known && (flags & FS_IMMUTABLE_FL) != 0) return "it is immutable (chattr +i)";
  if (known && (flags & FS_APPEND_FL) != 0) return "it is append-only (chattr +a)";
  return "";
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
  if (slot_ < 0) {
    // Untracked, it could outlive a signal; the options keep a run well below the table.
    error = "too many files being written at once";
    discard();
    return false;
  }
  stream_ = fdopen(fd_, "w+b");
  if (stream_ == nullptr) {
    error = strerror(errno);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  bool taken = false;
  return finish_as(path_, true, taken, error);
}

bool OutputFile::commit_new(const std::string& path, bool& taken, std::string& error) {
  return finish_as(path, false, taken, error);
}

bool OutputFile::finish_as(const std::string& path, bool replace, bool& taken, std::string& error) {
  taken = false;
  if (temp_.empty()) {
    error = "nothing was written";
    return false;
  }
  bool ok = true;
  if (stream_ != nullptr) {  // not closed by an earlier try
    ok = fflush(stream_) == 0;
    if (!ok) error = strerror(errno);
    const int closed = fclose(stream_);
    stream_ = nullptr;
    fd_ = -1;
    if (ok && closed != 0) {
      error = strerror(errno);
      ok = false;
    }
  }
  if (ok && !(replace ? rename(temp_.c_str(), path.c_str()) == 0
                      : rename_unless_taken(temp_.c_str(), path.c_str()))) {
    taken = !replace && errno == EEXIST;
    // The finished file stays, for another try under another name.
    if (taken) return false;
    error = "cannot rename it into place: " + std::string(strerror(errno));
    ok = false;
  }
  if (!ok) unlink(temp_.c_str());
  if (ok) path_ = path;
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
  // The temporary's name fits whatever the final one's length; the final one has to fit too.
  if (path.size() - (path.rfind('/') + 1) > longest_name(dir)) {
    why = strerror(ENAMETOOLONG);
    return false;
  }
  why = why_not_replaceable(path, st);
  if (!why.empty()) return false;
  OutputFile trial;
  if (!trial.create(path, why)) return false;
  trial.discard();
  return true;
}

bool same_output(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto base = [](const std::string& p) {
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  if (base(a) != base(b)) return false;
  struct stat sa, sb;
  return stat(folder_of(a).c_str(), &sa) == 0 && stat(folder_of(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace vpc
