// The files --record writes, each named by its extension (in any case): the option's check,
// the choice of recorder and the video module's settings all go by this table.
#pragma once

#include <strings.h>

#include <string>
#include <string_view>

namespace vpc {

enum class RecordFormat { gif, webm, mkv, mp4 };

struct RecordExtension {
  std::string_view extension;
  RecordFormat format;
  bool video;  // written by the video module (video_recorder.h) rather than the GIF recorder
};

constexpr RecordExtension record_extensions[] = {
    {".gif", RecordFormat::gif, false},
    {".webm", RecordFormat::webm, true},
    {".mkv", RecordFormat::mkv, true},
    {".mp4", RecordFormat::mp4, true},
};

// The entry whose extension ends `path`, or null.
inline const RecordExtension* record_extension_of(std::string_view path) {
  for (const RecordExtension& e : record_extensions) {
    const size_t n = e.extension.size();
    if (path.size() >= n &&
        strncasecmp(path.data() + path.size() - n, e.extension.data(), n) == 0)
      return &e;
  }
  return nullptr;
}

// The extensions of the entries with `video` set (all of them if `videos_only` is false), for a
// message: ".a, .b or .c".
inline std::string record_extension_list(bool videos_only) {
  std::string list;
  size_t listed = 0, count = 0;
  for (const RecordExtension& e : record_extensions) count += !videos_only || e.video;
  for (const RecordExtension& e : record_extensions) {
    if (videos_only && !e.video) continue;
    if (listed > 0) list += listed + 1 == count ? " or " : ", ";
    list += e.extension;
    ++listed;
  }
  return list;
}

}  // namespace vpc
