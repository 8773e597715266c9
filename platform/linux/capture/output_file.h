// A file that appears complete or not at all. It is written to a temporary beside its final
// name and renamed into place when done; until then, and whenever the process ends early, the
// temporary is removed.
//
// The temporary is created afresh with O_CREAT | O_EXCL | O_NOFOLLOW under a name nobody can
// guess, so a file or symlink planted beside the target is never opened, followed or truncated.
// The folder is held open from the start: renamed or moved during the run, it still gets its
// file, and its temporary is still removed.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace vpc {

// How many temporaries may exist at once; a file past that cannot be created. A run makes one
// per recording, and besides those at most a screenshot, an F12 screenshot and a trial file.
constexpr int max_temporaries = 24;

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary for `path`, open for reading and writing. On failure returns false
  // with `error` saying why.
  bool create(const std::string& path, std::string& error);
  // The open temporary, as a descriptor and as a stream over it (valid after `create`).
  int fd() const { return fd_; }
  FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }

  // Flushes, closes and renames the temporary to the final name. Where that name cannot be had
  // (another user's file in a sticky folder, say), the finished file is kept under the first
  // free one of NAME-1.EXT, NAME-2.EXT, ... beside it: false all the same, with `error` saying
  // where, and `kept` naming it.
  bool commit(std::string& error);
  // As commit, but to `path` (a name in the same folder), and only if nothing has that name: a
  // file that already exists is never replaced. Then `taken` is set and the finished temporary
  // stays, to be committed under another name or discarded.
  bool commit_new(const std::string& path, bool& taken, std::string& error);
  // Where a commit that could not have its name kept the file; empty if it did not.
  const std::string& kept() const { return kept_; }
  // Closes and removes the temporary, if any.
  void discard();

 private:
  bool finish_as(const std::string& path, bool replace, bool& taken, std::string& error);
  void close_folder();

  std::string path_;
  std::string temp_;  // its name in the folder
  std::string kept_;
  int folder_ = -1;  // the folder, opened when the temporary is made
  int fd_ = -1;
  FILE* stream_ = nullptr;
  int slot_ = -1;  // in the table of temporaries removed if the process ends early
};

// Whether a file can be created beside `path`: a temporary is made there and removed again.
// On failure `why` says what stands in the way.
bool can_create_beside(const std::string& path, std::string& why);

// The bytes written so far to every temporary still open, for showing progress.
uint64_t unfinished_bytes();

// Whether `a` and `b` name the same file: the same name in the same folder, however the
// folder is spelled. Neither needs to exist yet.
bool same_output(const std::string& a, const std::string& b);

// Removes every temporary still open, for a process about to end: none is made after. Safe to
// call from a signal handler.
void remove_unfinished_files();

}  // namespace vpc
