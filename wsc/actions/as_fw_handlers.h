#pragma once
// Security Center's antispyware (mode option "as") and firewall (mode option "fw") requests: one request
// each; a command line that asks for none of those known raises -1 "unsupported cmdline options: %ls"
// with the whole command line.

#include "generic/command_line/command_line.h"

namespace ksn::wsc {

// "enable" starts the shield; else "disable" runs the antivirus disable request elevated.
void handle_as(const command_line& command);
// "enable" starts the firewall; else "launch" starts the user interface.
void handle_fw(const command_line& command);

}  // namespace ksn::wsc
