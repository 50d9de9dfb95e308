#pragma once
// wscctl's commands. Each takes the arguments after its name and answers the exit code (0 done, 1 failed);
// bad arguments raise usage_error (exit code 2 with the usage text).

#include <string>
#include <vector>

#include "standin_common/control_tool.h"

namespace seccenter {

using standin::arguments;

using standin::command_error;
using standin::usage_error;

int status_command(const arguments& args);
int journal_command(const arguments& args);
int script_command(const arguments& args);
int service_command(const arguments& args);
int reset_command(const arguments& args);
int act_command(const arguments& args);

using standin::same_word;  // case-insensitive equality of ASCII words

}  // namespace seccenter
