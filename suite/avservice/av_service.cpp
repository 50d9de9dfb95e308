// The product's antivirus service as far as Security Center reporting goes: it runs wsc_relay.exe from its
// own folder with exactly the arguments it was given and ends with the relay's exit code, all 32 bits.
// Built under each brand's service image name (OrvikSvc.exe, ZELSvc.exe).
#include "own_folder.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// What follows the program name in a command line, untouched: the program name ends at its closing quote
// when it starts with one, else at the first space or tab (the rule the C runtime applies to argv[0]).
const wchar_t* arguments_of(const wchar_t* command_line) {
    const wchar_t* p = command_line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    return p;
}

struct owned_handle {
    HANDLE handle;
    ~owned_handle() {
        if (handle)
            CloseHandle(handle);
    }
};

}  // namespace

int wmain() {
    const std::wstring relay = suite::own_folder() + L"wsc_relay.exe";
    std::wstring command_line = L"\"" + relay + L"\"" + arguments_of(GetCommandLineW());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(relay.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        const DWORD code = GetLastError();
        std::fwprintf(stderr, L"av service: cannot start '%ls' (error %lu)\n", relay.c_str(), code);
        return static_cast<int>(code);
    }
    const owned_handle process_handle{process.hProcess};
    const owned_handle thread_handle{process.hThread};
    DWORD exit_code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &exit_code)) {
        const DWORD code = GetLastError();
        std::fwprintf(stderr, L"av service: cannot learn how '%ls' ended (error %lu)\n", relay.c_str(), code);
        return static_cast<int>(code);
    }
    return static_cast<int>(exit_code);
}
