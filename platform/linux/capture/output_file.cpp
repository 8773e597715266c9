#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace vpc {
namespace {

// Temporaries that exist right now, for removal at exit or from a signal handler. A slot is
// claimed by its writer, named, then marked as being opened while the file is created, then
// published; a handler removes the names of published slots and of those being opened, after
// waiting a moment for an open in another thread to end. Names are relative to the folder's
// descriptor, so that a folder renamed meanwhile still has its temporaries removed.
enum SlotState : int { slot_free, slot_filling, slot_opening, slot_published };
struct TemporarySlot {
  std::atomic<int> state{slot_free};
  int folder = -1;
  char name[PATH_MAX];
};
TemporarySlot temporaries[max_temporaries];
// Set once the process is ending and its temporaries are being removed: none is opened after.
std::atomic<bool> ending{false};

int claim_temporary(int folder, const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < max_temporaries; ++i) {
    int expected = slot_free;
    if (!temporaries[i].state.compare_exchange_strong(expected, slot_filling)) continue;
    temporaries[i].folder = folder;
    memcpy(temporaries[i].name, name.c_str(), name.size() + 1);
    return i;
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) temporaries[slot].state.store(slot_free);
}

// Every signal a handler may be run for but those a fault raises in the thread itself.
sigset_t asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, s);
  return set;
}

void remove_at_exit() {
  remove_unfinished_files();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
bool rename_unless_taken(int folder, const char* from, const char* to) {
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(folder, from, folder, to, 0) != 0) return false;
  unlinkat(folder, from, 0);
  return true;
}

// `path` with -1, -2, ... before its extension: where a finished file goes when its own name
// cannot be had.
std::string numbered_name(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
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
    if (slot.state.load() == slot_published && fstatat(slot.folder, slot.name, &st, 0) == 0)
      bytes += static_cast<uint64_t>(st.st_size);
  return bytes;
}

void remove_unfinished_files() {
  ending.store(true);
  for (TemporarySlot& slot : temporaries) {
    // Another thread creating a file has the signals blocked until it is published; waiting
    // at most a second for it keeps a hung file system from holding the end forever.
    const timespec nap = {0, 1'000'000};
    for (int waited = 0; slot.state.load() == slot_opening && waited < 1000; ++waited)
      nanosleep(&nap, nullptr);
    const int state = slot.state.load();
    if (state == slot_published || state == slot_opening) unlinkat(slot.folder, slot.name, 0);
  }
}

bool OutputFile::create(const std::string& path, std::string& error) {
  discard();
  kept_.clear();
  static const bool registered = atexit(remove_at_exit) == 0;
  (void)registered;
  path_ = path;
  folder_ = open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    error = "cannot create a file beside it: " + std::string(strerror(errno));
    return false;
  }
  // From the open to the publishing no signal is taken here, and a handler in another thread
  // waits for the publishing: a file created is always one the handler knows of.
  const sigset_t blocked = asynchronous_signals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  int opened_errno = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_ = base_of(temporary_name(path));
    slot_ = claim_temporary(folder_, temp_);
    if (slot_ < 0) break;
    temporaries[slot_].state.store(slot_opening);
    if (ending.load()) {
      forget_temporary(slot_);
      slot_ = -1;
      opened_errno = EINTR;
      break;
    }
    fd_ = openat(folder_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    opened_errno = errno;
    if (fd_ >= 0) {
      temporaries[slot_].state.store(slot_published);
      break;
    }
    forget_temporary(slot_);
    slot_ = -1;
    if (opened_errno != EEXIST) break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    // Untracked, it could outlive a signal; the options keep a run well below the table.
    error = slot_ < 0 && opened_errno == 0
                ? "too many files being written at once"
                : "cannot create a file beside it: " + std::string(strerror(opened_errno));
    temp_.clear();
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
  // Relative to the folder as it was opened: renamed or moved meanwhile, it still gets its file.
  const std::string name = base_of(path);
  if (ok && !(replace ? renameat(folder_, temp_.c_str(), folder_, name.c_str()) == 0
                      : rename_unless_taken(folder_, temp_.c_str(), name.c_str()))) {
    taken = !replace && errno == EEXIST;
    // The finished file stays, for another try under another name.
    if (taken) return false;
    const int why = errno;
    error = "cannot rename it into place: " + std::string(strerror(why));
    ok = false;
    // Where the name cannot be had (another user's file in a sticky folder, a folder planted
    // there), the finished file is kept under a free name beside it rather than lost.
    if (replace && why != ENOENT) {
      for (int n = 1; n <= 99; ++n) {
        const std::string other = numbered_name(name, n);
        if (rename_unless_taken(folder_, temp_.c_str(), other.c_str())) {
          const size_t slash = path.rfind('/');
          kept_ = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + other;
          error += "; it is kept as '" + kept_ + "'";
          break;
        }
        if (errno != EEXIST) break;
      }
    }
  }
  if (!ok && kept_.empty()) unlinkat(folder_, temp_.c_str(), 0);
  if (ok) path_ = path;
  forget_temporary(slot_);
  slot_ = -1;
  temp_.clear();
  close_folder();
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
  if (!temp_.empty()) unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  forget_temporary(slot_);
  slot_ = -1;
  close_folder();
}

void OutputFile::close_folder() {
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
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
