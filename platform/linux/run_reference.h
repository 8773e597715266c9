// The exit statuses of a run and the environment variables it reads, as tables: --help, the
// manual pages, the README and docs/options.md are all written from them (option_text.*),
// as the options are from the option table.
#pragma once

#include <span>

namespace vpc {

// In `key` and `text`, `text` is typed as written and {WORD} is a placeholder, as in the
// option table's details.
struct ReferenceRow {
  const char* key;   // "0", "128+{N}"; "DISPLAY, WAYLAND_DISPLAY"
  const char* text;  // the whole story, in sentences
};

std::span<const ReferenceRow> exit_status_table();
std::span<const ReferenceRow> environment_table();

}  // namespace vpc
