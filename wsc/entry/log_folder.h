#pragma once
// Where the run's log file and crash dumps go.

#include <string>

namespace ksn::entry {

// The antivirus data folder followed by "\log", for a run with administrator rights (SYSTEM's included).
// Any other run (a request Security Center starts in a user's session before its elevated relaunch, a user
// running the relay) could write neither the log nor a dump there, where only SYSTEM and the
// Administrators may make files: its entries and dumps go to the same folders below the user's own local
// application data folder instead ("<local app data>\<company folder>\<product folder>\log").
std::wstring log_folder();

}  // namespace ksn::entry
