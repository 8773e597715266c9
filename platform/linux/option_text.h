// The option table, the exit statuses and the environment variables written out for each place
// people read them: --help, the manual pages, the README and docs/options.md are all made from
// host_option_table() and the tables of run_reference.h.
#pragma once

#include <string>

namespace vpc {

std::string usage_text(const char* program);  // --help
std::string options_roff();                   // man(7) source, from the first .TP
std::string options_markdown();               // a Markdown list of every option's details
std::string options_markdown_summary();       // the same list with --help's summaries

// The exit statuses and the environment variables (run_reference.h), for the manual pages'
// EXIT STATUS and ENVIRONMENT sections and for Markdown documents.
std::string exit_status_roff();
std::string environment_roff();
std::string exit_status_markdown();
std::string environment_markdown();

}  // namespace vpc
