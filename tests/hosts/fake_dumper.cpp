// A dumper that misbehaves, copied as Vexdump32.exe into a test's folder. FAKE_DUMPER says how:
//   hang     never ends
//   crash    writes to address 0
//   exit:N   ends at once with exit code N, writing nothing
#include <windows.h>

#include <cstdint>
#include <cwchar>

int wmain() {
    wchar_t how[32] = {};
    GetEnvironmentVariableW(L"FAKE_DUMPER", how, 32);
    if (std::wcscmp(how, L"hang") == 0)
        Sleep(INFINITE);
    if (std::wcscmp(how, L"crash") == 0) {
        volatile std::uintptr_t zero = 0;
        *reinterpret_cast<volatile char*>(zero) = 0;
    }
    if (std::wcsncmp(how, L"exit:", 5) == 0)
        return static_cast<int>(std::wcstoul(how + 5, nullptr, 10));
    return 99;
}
