#pragma once
// The text of an exception in a log entry: the log module is handed the exception object itself and
// describes it, and every exception it nests, here.

#include <exception>
#include <string>

namespace ksn::log {

// " [type, code N: message]" for the exception and then for each exception it nests (at most 16 deep).
// The code is the library's own code, a system error's value, or -1.
std::string describe_exception(const std::exception& failure);

}  // namespace ksn::log
