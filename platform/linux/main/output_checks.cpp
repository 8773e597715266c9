#include "output_checks.h"

#include "output_file.h"

namespace vpc {

static_assert(max_recordings + 3 <= max_temporaries,
              "every recording's temporary, a screenshot's, an F12 one's and a trial file's");

namespace {

bool can_write(const char* option, const std::string& path, std::string& message) {
  std::string why;
  if (can_create_beside(path, why)) return true;
  message = std::string(option) + ": cannot write '" + path + "': " + why;
  return false;
}

}  // namespace

bool check_outputs(const HostOptions& options, std::string& message) {
  for (const ScreenshotRequest& shot : options.screenshots)
    if (!can_write("--screenshot", shot.path, message)) return false;
  for (size_t i = 0; i < options.records.size(); ++i) {
    const std::string& path = options.records[i];
    for (size_t j = 0; j < i; ++j) {
      const std::string& earlier = options.records[j];
      if (!same_output(earlier, path)) continue;
      message = "--record: '" + path + "' is given twice" +
                (earlier == path ? "" : " (also as '" + earlier + "')");
      return false;
    }
    if (!can_write("--record", path, message)) return false;
  }
  return true;
}

}  // namespace vpc
