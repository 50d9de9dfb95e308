// A dumper that misbehaves, copied as Vexdump32.exe into a test's folder. FAKE_DUMPER says how:
//   hang     never ends
//   crash    writes to address 0
//   exit:N   ends at once with exit code N, writing nothing
//   suspend  suspends every thread of the process given by --pid but the one given by --thread_id, as a
//            dumper does while it dumps, then never ends
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cwchar>

namespace {

DWORD option(const wchar_t* name) {
    const wchar_t* at = std::wcsstr(GetCommandLineW(), name);
    return at ? static_cast<DWORD>(std::wcstoul(at + std::wcslen(name), nullptr, 10)) : 0;
}

void suspend_threads_of(DWORD process, DWORD spared) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == spared)
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            SuspendThread(thread);
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
}

}  // namespace

int wmain() {
    wchar_t how[32] = {};
    GetEnvironmentVariableW(L"FAKE_DUMPER", how, 32);
    if (std::wcscmp(how, L"hang") == 0)
        Sleep(INFINITE);
    if (std::wcscmp(how, L"suspend") == 0) {
        suspend_threads_of(option(L"--pid "), option(L"--thread_id "));
        Sleep(INFINITE);
    }
    if (std::wcscmp(how, L"crash") == 0) {
        volatile std::uintptr_t zero = 0;
        *reinterpret_cast<volatile char*>(zero) = 0;
    }
    if (std::wcsncmp(how, L"exit:", 5) == 0)
        return static_cast<int>(std::wcstoul(how + 5, nullptr, 10));
    return 99;
}
