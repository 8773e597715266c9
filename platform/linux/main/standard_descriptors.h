// Standard input, output and error, as the run starts: one that was closed (`prog >&-`) would
// be taken by the next file opened, a recording say, and the program's text would be written
// into it.
#pragma once

namespace vpc {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before anything else is
// opened; those that are open are left as they are.
void fill_closed_standard_descriptors();

}  // namespace vpc
