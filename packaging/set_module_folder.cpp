// Writes the folder an installation puts the modules in into an installed executable, after the
// marker its record starts with (module_folder_record.h); run by the install step.
//   set_module_folder EXECUTABLE FOLDER
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_folder_record.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: set_module_folder EXECUTABLE FOLDER\n");
    return 2;
  }
  const std::string folder = argv[2];
  const size_t room = vpc::module_folder_record_size - (sizeof vpc::module_folder_marker - 1);
  if (folder.empty() || folder[0] != '/' || folder.size() >= room) {
    fprintf(stderr, "set_module_folder: '%s' is not an absolute path of under %zu bytes\n",
            argv[2], room);
    return 2;
  }
  FILE* f = fopen(argv[1], "r+b");
  if (f == nullptr) {
    perror(argv[1]);
    return 1;
  }
  std::vector<char> bytes;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // The record is the marker followed by a folder (none yet, or one an earlier install wrote)
  // and NULs to its end; the marker's text elsewhere (in debugging information) is not.
  const char* marker = vpc::module_folder_marker;
  const char* const marker_end = marker + strlen(marker);
  auto is_record = [&](std::vector<char>::const_iterator after) {
    if (static_cast<size_t>(bytes.end() - after) < room) return false;
    const auto folder_end = std::find(after, after + static_cast<long>(room), '\0');
    return std::all_of(folder_end, after + static_cast<long>(room), [](char c) { return c == 0; });
  };
  long offset = -1;
  int records = 0;
  for (auto at = bytes.cbegin(); (at = std::search(at, bytes.cend(), marker, marker_end)) !=
                                 bytes.cend();
       ++at) {
    const auto after = at + (marker_end - marker);
    if (!is_record(after)) continue;
    offset = static_cast<long>(after - bytes.cbegin());
    ++records;
  }
  if (records != 1) {
    fprintf(stderr, "set_module_folder: %s holds %d module folder records, not one\n", argv[1],
            records);
    fclose(f);
    return 1;
  }
  std::string record(room, '\0');
  record.replace(0, folder.size(), folder);
  if (fseek(f, offset, SEEK_SET) != 0 || fwrite(record.data(), 1, room, f) != room ||
      fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
