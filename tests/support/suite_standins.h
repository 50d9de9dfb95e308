#pragma once
// The suite's stand-ins in a test's prefix (engine control library, firewall library, user interface),
// read and steered through the installed suitectl.

#include "support/process.h"

#include <string>
#include <vector>

namespace wsc_test {

inline constexpr const wchar_t* program_folder = L"C:\\Program Files\\Orvik Software\\Orvik\\";

// Runs the installed suitectl with the arguments (each quoted).
process_result suitectl(const std::vector<std::wstring>& arguments);
// The installed providers, the firewall stopped, no scripts, an empty journal (the test fails otherwise).
void reset_standins();
// Runs suitectl and fails the test unless it exits 0; answers its output.
std::string suitectl_ok(const std::vector<std::wstring>& arguments);

struct standin_call {
    unsigned long pid = 0;
    std::string process;  // image name, "wsc_relay.exe"
    std::string call;     // "brela4h.BrelaStart(\"localhost\", 0, 0) = 0"
};
// The stand-ins' journal in order.
std::vector<standin_call> standin_journal();
// Only the calls (texts) that start with `start` ("brela4h.", "ksnData.", "OrvikUI.").
std::vector<std::string> standin_calls(const std::string& start);
// The same, each cut before its first "(": "brela4h.BrelaStart".
std::vector<std::string> standin_call_names(const std::string& start);
// Waits up to `timeout_ms` for a call starting with `start` to appear; answers it, or empty.
std::string wait_for_standin_call(const std::string& start, unsigned timeout_ms = 10000);

// The providers as suitectl shows them: "FileSystemShield running, MailShield running, ...".
std::string provider_states();
// "running" or "stopped".
std::string firewall_state();

}  // namespace wsc_test
