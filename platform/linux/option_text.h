// The option table written out for each place people read it: --help, the manual page's
// OPTIONS section and the README's table are all made from host_option_table().
#pragma once

#include <string>

namespace vpc {

std::string usage_text(const char* program);  // --help
std::string options_roff();                   // man(7) source, from the first .TP
std::string options_markdown();               // a Markdown table, header included

}  // namespace vpc
