#include "module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "module_folder_record.h"

namespace vpc {
namespace {

// Volatile, so that what is read is what the installed file holds, not what the source said.
volatile const char installed_record[module_folder_record_size] = DEMOS_MODULE_FOLDER_MARKER;

std::string installed_folder() {
  std::string folder;
  for (size_t i = sizeof module_folder_marker - 1;
       i < module_folder_record_size && installed_record[i] != '\0'; ++i)
    folder += installed_record[i];
  return folder;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Whether `st` is something nobody but root or this user could have put or changed there.
bool trusted(const struct stat& st, const std::string& name, std::string& error) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    error = name + " is owned by user " + std::to_string(st.st_uid) +
            ", neither root nor the user running the program";
    return false;
  }
  const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky_folder) {
    error = name + " is writable by others than its owner";
    return false;
  }
  return true;
}

// Every folder from / down to `folder` (a real path, without symlinks).
bool trusted_path(const std::string& folder, std::string& error) {
  size_t end = 0;
  do {
    end = folder.find('/', end + 1);
    const std::string part = end == std::string::npos ? folder : folder.substr(0, end);
    const std::string name = part.empty() ? "/" : part;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
      error = "cannot look at " + name + ": " + strerror(errno);
      return false;
    }
    if (!trusted(st, "the folder " + name, error)) return false;
  } while (end != std::string::npos);
  return true;
}

bool read_at(int fd, void* buffer, size_t size, off_t offset) {
  return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// A shared object whose program headers and loaded segments all lie within the file: dlopen
// maps the segments as they say, and touching a page past the end of the file is a SIGBUS.
bool whole_shared_object(int fd, off_t size, std::string& why) {
  ElfW(Ehdr) header;
  if (!read_at(fd, &header, sizeof header, 0) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "it is not a shared library";
    return false;
  }
  const unsigned char own_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (header.e_ident[EI_CLASS] != own_class || header.e_type != ET_DYN ||
      header.e_phentsize != sizeof(ElfW(Phdr))) {
    why = "it is not a shared library for this machine";
    return false;
  }
  const auto file_size = static_cast<uint64_t>(size);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    const uint64_t at = header.e_phoff + uint64_t{i} * sizeof segment;
    if (at + sizeof segment > file_size ||
        !read_at(fd, &segment, sizeof segment, static_cast<off_t>(at)) ||
        (segment.p_type == PT_LOAD &&
         (segment.p_offset > file_size || segment.p_filesz > file_size - segment.p_offset))) {
      why = "it is truncated: the file ends before its contents do";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string module_folder(std::string& error) {
  // The record first: an installed copy never looks at the build's folder, a path that may be
  // gone and made again by anyone, pointing at the installed executables' own folder, say.
  std::string installed = installed_folder();
  if (!installed.empty()) return installed;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    error = std::string("this copy of the program cannot tell which folder it is in, so where ") +
            "its modules are: /proc/self/exe: " + strerror(errno) + " (is /proc mounted?)";
    return "";
  }
  const std::string build = real_path(DEMOS_BUILD_MODULE_FOLDER);
  if (!build.empty() && folder_of(std::string(exe, static_cast<size_t>(n))) == build) return build;
  error = std::string("this copy of the program has no module folder: it is not in the ") +
          "build's folder " + DEMOS_BUILD_MODULE_FOLDER + " and was not installed";
  return "";
}

void* load_module(const std::string& folder, const char* file, const char* entry,
                  const char* purpose, std::string& error) {
  const std::string real = real_path(folder);
  if (real.empty()) {
    error = std::string(purpose) + " needs " + file + ", which is not in " + folder + " (" +
            strerror(errno) + ")";
    return nullptr;
  }
  if (!trusted_path(real, error)) return nullptr;
  const std::string path = real + "/" + file;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? std::string(purpose) + " needs " + file + ", which is not in " + real
                            : "cannot open " + path + ": " + strerror(errno);
    return nullptr;
  }
  struct stat st;
  std::string why;
  void* module = nullptr;
  if (fstat(fd, &st) != 0) {
    error = "cannot look at " + path + ": " + strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "cannot load " + path + ": it is not a regular file";
  } else if (!trusted(st, path, error)) {
  } else if (!whole_shared_object(fd, st.st_size, why)) {
    error = "cannot load " + path + ": " + why;
  } else {
    // The file just checked, by its descriptor, not whatever the name points at by now. Kept
    // for the life of the process: the module's code is called until it ends.
    module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = dlerror();
      error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    }
  }
  // A loaded module keeps its descriptor open: the loader knows modules by name, and another
  // module opened later under the same /proc/self/fd name would be taken for this one.
  if (module == nullptr) {
    close(fd);
    return nullptr;
  }
  void* address = dlsym(module, entry);
  if (address == nullptr) error = path + " is not this program's module of that name";
  return address;
}

}  // namespace vpc
