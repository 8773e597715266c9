// Whether the files a run was asked to write can be written, checked after the options were
// read and before anything runs, so that a run never records for minutes to find it cannot
// keep the result.
#pragma once

#include <string>

#include "host_options.h"

namespace vpc {

// Makes and removes a trial temporary beside each screenshot and recording, and refuses one
// file asked for twice under two spellings. False with `message` naming the option and the
// file when one cannot be written.
bool check_outputs(const HostOptions& options, std::string& message);

}  // namespace vpc
