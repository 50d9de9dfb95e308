#pragma once
// Where the run's log file and crash dumps go.

#include <string>

namespace ksn::entry {

// The antivirus data folder followed by "\log".
std::wstring log_folder();

}  // namespace ksn::entry
