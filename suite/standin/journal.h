#pragma once
// The journal of every call made to the engine, firewall and user-interface stand-ins: one line per call
// in C:\ProgramData\SuiteStandIn\journal.log, appended under the state lock by any process.
// Line format (UTF-8, fields separated by tabs; tabs, line breaks and backslashes in a field escaped as
// \t, \n, \r and \\): time, process id, process image name, component, call, arguments, result (empty for
// a call without one).

#include <windows.h>

#include <string>
#include <vector>

namespace suite_standin {

struct journal_entry {
    std::wstring time;  // "2026-12-18T10:42:20.123Z"
    DWORD process_id = 0;
    std::wstring process;  // image file name, "wsc_relay.exe"
    std::wstring component;
    std::wstring call;
    std::wstring arguments;
    std::wstring result;
};

std::wstring journal_path();
// Appends an entry of the calling process made now. Raises std::system_error when it cannot be written.
void journal_call(const std::wstring& component, const std::wstring& call, const std::wstring& arguments,
                  const std::wstring& result);
// The same, for callers that must not fail (exports of the stand-ins): a failure is dropped.
void journal_call_noexcept(const std::wstring& component, const std::wstring& call,
                           const std::wstring& arguments, const std::wstring& result) noexcept;
std::vector<journal_entry> read_journal();
void clear_journal();

// "COMPONENT.CALL(ARGUMENTS)", then " = RESULT" when there is one.
std::wstring describe(const journal_entry& entry);

}  // namespace suite_standin
