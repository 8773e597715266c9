// The option table written out for each place people read it: --help, the manual page's
// OPTIONS section, the README's list and docs/options.md are all made from host_option_table().
#pragma once

#include <string>

namespace vpc {

std::string usage_text(const char* program);  // --help
std::string options_roff();                   // man(7) source, from the first .TP
std::string options_markdown();               // a Markdown list of every option's details
std::string options_markdown_summary();       // the same list with --help's summaries

}  // namespace vpc
