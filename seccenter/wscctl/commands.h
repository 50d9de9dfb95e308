#pragma once
// wscctl's commands. Each takes the request read from its arguments (request.h) and answers the exit code
// (0 done, 1 failed); bad arguments raise usage_error (exit code 2 with the usage text).

#include <string>
#include <vector>

#include "standin_common/control_tool.h"

namespace seccenter {

using standin::arguments;

using standin::command_error;
using standin::usage_error;

struct status_request;
struct journal_request;
struct script_request;
struct service_request;
struct reset_request;
struct act_request;

int status_command(const status_request& request);
int journal_command(const journal_request& request);
int script_command(const script_request& request);
int service_command(const service_request& request);
int reset_command(const reset_request& request);
int act_command(const act_request& request);

using standin::same_word;  // case-insensitive equality of ASCII words

}  // namespace seccenter
