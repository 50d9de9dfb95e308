#include "standin.h"

#include <gtest/gtest.h>

#include <sstream>

namespace seccenter_test {

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\";
}

wsc_test::process_result wscctl(const std::vector<std::wstring>& arguments) {
    const std::wstring program = system_folder() + L"wscctl.exe";
    std::wstring command_line = L"wscctl";
    for (const std::wstring& argument : arguments)
        command_line += L" \"" + argument + L"\"";
    return wsc_test::run_process(program, command_line);
}

std::string wscctl_ok(const std::vector<std::wstring>& arguments) {
    const auto result = wscctl(arguments);
    EXPECT_EQ(result.exit_code, 0u) << narrow(arguments.front()) << ": " << result.output;
    return result.output;
}

std::vector<std::string> journal_calls(const std::string& start) {
    std::vector<std::string> result;
    std::istringstream lines(wscctl_ok({L"journal"}));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The blank put before start ties the match to the beginning of a word, and at + 1 drops
        // it again with everything in front of the call.
        const std::size_t at = line.find(" " + start);
        if (at != std::string::npos)
            result.push_back(line.substr(at + 1));
    }
    return result;
}

void reset_security_center() {
    const auto result = wscctl({L"reset"});
    ASSERT_EQ(result.exit_code, 0u) << result.output;
}

std::string sc(const std::wstring& arguments) {
    return wsc_test::run_process(system_folder() + L"sc.exe", L"sc " + arguments).output;
}

bool windows_defender_becomes(const char* state) {
    for (int i = 0; i < 200; ++i) {
        if (sc(L"query WinDefend").find(state) != std::string::npos)
            return true;
        Sleep(50);
    }
    return false;
}

void serve_any_caller() {
    const auto result = wscctl({L"script", L"caller-check", L"off"});
    ASSERT_EQ(result.exit_code, 0u) << result.output;
}

std::string narrow(const std::wstring& text) {
    // A length of -1 makes the count include the terminating null: L"é" gives 3, so the string
    // gets 2 bytes.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), length, nullptr, nullptr);
    return result;
}

}  // namespace seccenter_test
