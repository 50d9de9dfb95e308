// Stands for a product's executable started by Security Center: writes its command line (UTF-16) to the
// file named by ACT_PROBE_OUTPUT and exits with 7.
#include <windows.h>

#include <cwchar>

int wmain() {
    wchar_t output[MAX_PATH];
    if (GetEnvironmentVariableW(L"ACT_PROBE_OUTPUT", output, MAX_PATH) == 0)
        return 1;
    const HANDLE file = CreateFileW(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const wchar_t* line = GetCommandLineW();
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 7;
}
