#pragma once
// Where the run's log file and crash dumps go.

#include <string>

namespace ksn::entry {

// The antivirus data folder followed by "\log", for a run with administrator rights (SYSTEM's included).
// Any other run (a request Security Center starts in a user's session before its elevated relaunch, a user
// running the relay) could write neither the log nor a dump there, where only SYSTEM and the
// Administrators may make files: its entries and dumps go to the same folders below the user's own local
// application data folder instead ("<local app data>\<company folder>\<product folder>\log"). Whether
// the run has administrator rights is asked of the process token once per process: the run's guard and
// its log choose the same folder, whatever token a thread impersonates.
std::wstring log_folder();

}  // namespace ksn::entry
