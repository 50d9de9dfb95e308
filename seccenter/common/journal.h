#pragma once
// The journal of every call made to the Security Center: one line per call in
// C:\ProgramData\SecurityCenterStandIn\journal.log, appended under the store's lock by any process.
// Line format (UTF-8, fields separated by tabs, tabs, line breaks and backslashes in a field escaped as
// \t, \n, \r and \\): time, process id, thread id, interface, method, arguments, result, and for a call
// refused before it was served, why it was refused.

#include <windows.h>

#include <string>
#include <vector>

namespace seccenter {

struct journal_entry {
    std::wstring time;  // "2026-12-18T10:42:20.123Z"
    DWORD process_id = 0;
    DWORD thread_id = 0;
    std::wstring interface_name;
    std::wstring method;
    std::wstring arguments;
    HRESULT result = S_OK;
    std::wstring refusal;  // empty unless the call was refused (its caller not trusted)
};

std::wstring journal_path();
// Appends an entry of the calling thread made now. Raises std::system_error when the file cannot be written.
void journal_call(const std::wstring& interface_name, const std::wstring& method,
                  const std::wstring& arguments, HRESULT result, const std::wstring& refusal = {});
std::vector<journal_entry> read_journal();
void clear_journal();

}  // namespace seccenter
