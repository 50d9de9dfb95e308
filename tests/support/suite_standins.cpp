/*
 * Runs suitectl from the system folder and turns its text output into values a test can compare.
 * Each query starts a new process through run_process, so it sees the state of that moment. The
 * journal functions build on one another: standin_journal parses the lines, standin_calls filters
 * them by prefix, and the name and waiting variants use that. suitectl_ok records a bad exit code
 * as a non-fatal failure and still returns the output, so the parsers then work on whatever was
 * printed.
 */
#include "support/suite_standins.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <sstream>

namespace wsc_test {

// Arguments are quoted but not escaped, so they must not contain quotes or end in a backslash. The
// arguments status and --json give: suitectl "status" "--json".
process_result suitectl(const std::vector<std::wstring>& arguments) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    const std::wstring program = std::wstring(folder, length) + L"\\suitectl.exe";
    std::wstring command_line = L"suitectl";
    for (const std::wstring& argument : arguments)
        command_line += L" \"" + argument + L"\"";
    return run_process(program, command_line);
}

std::string suitectl_ok(const std::vector<std::wstring>& arguments) {
    const process_result result = suitectl(arguments);
    EXPECT_EQ(result.exit_code, 0u) << "suitectl failed: " << result.output;
    return result.output;
}

void reset_standins() {
    const process_result result = suitectl({L"reset"});
    ASSERT_EQ(result.exit_code, 0u) << result.output;
}

std::vector<standin_call> standin_journal() {
    std::vector<standin_call> calls;
    std::istringstream lines(suitectl_ok({L"journal"}));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // TIME PID PROCESS CALL
        const std::size_t pid_at = line.find(' ');
        // A missing separator is passed on as npos; searching from npos + 1 would wrap to 0 and
        // start over at the front of the line.
        const std::size_t process_at = pid_at == std::string::npos ? pid_at : line.find(' ', pid_at + 1);
        const std::size_t call_at =
            process_at == std::string::npos ? process_at : line.find(' ', process_at + 1);
        if (call_at == std::string::npos)
            continue;
        // For "12:00 42 a.exe f(1, 2) = 0" the separators are at 5, 8 and 14, giving 42, a.exe and
        // "f(1, 2) = 0"; later spaces stay in the call. std::stoul throws if the second field is
        // not a number.
        calls.push_back({std::stoul(line.substr(pid_at + 1, process_at - pid_at - 1)),
                         line.substr(process_at + 1, call_at - process_at - 1), line.substr(call_at + 1)});
    }
    return calls;
}

std::vector<std::string> standin_calls(const std::string& start) {
    std::vector<std::string> result;
    for (const standin_call& call : standin_journal()) {
        if (call.call.rfind(start, 0) == 0)
            result.push_back(call.call);
    }
    return result;
}

std::vector<std::string> standin_call_names(const std::string& start) {
    std::vector<std::string> names;
    for (const std::string& call : standin_calls(start))
        names.push_back(call.substr(0, call.find('(')));
    return names;
}

// The journal is read at least once, even with a timeout of 0. A matching call made before the
// wait began is answered at once, so reset first if only new calls count.
std::string wait_for_standin_call(const std::string& start, unsigned timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        const std::vector<std::string> calls = standin_calls(start);
        if (!calls.empty())
            return calls.front();
        if (GetTickCount64() >= deadline)
            return {};
        Sleep(100);
    }
}

std::string provider_states() {
    const std::string json = suitectl_ok({L"status", L"--json"});
    // Matches only this exact spacing, with the state directly after the name. A provider A that
    // is running becomes "A running".
    static const std::regex provider(R"re(\{"name": "([^"]*)", "state": "([^"]*)")re");
    std::string states;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), provider); it != std::sregex_iterator();
         ++it)
        states += (states.empty() ? "" : ", ") + (*it)[1].str() + " " + (*it)[2].str();
    return states;
}

std::string firewall_state() {
    const std::string json = suitectl_ok({L"status", L"--json"});
    std::smatch match;
    static const std::regex firewall(R"re("firewall": "([^"]*)")re");
    return std::regex_search(json, match, firewall) ? match[1].str() : "<none>";
}

}  // namespace wsc_test
