// Stands in for wsc_relay.exe where a test needs to see how it was started: prints its command line
// between brackets and exits with the number in WSC_ECHO_EXIT_CODE (decimal or 0x hex, default 0).
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain() {
    std::wprintf(L"[%ls]", GetCommandLineW());
    std::fflush(stdout);
    wchar_t code[32] = L"0";
    GetEnvironmentVariableW(L"WSC_ECHO_EXIT_CODE", code, 32);
    return static_cast<int>(std::wcstoul(code, nullptr, 0));
}
