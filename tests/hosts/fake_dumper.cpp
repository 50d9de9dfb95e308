// A dumper that misbehaves, copied as Vexdump32.exe into a test's folder. FAKE_DUMPER says how:
//   hang     does not end while the process given by --pid runs (ten minutes at most)
//   crash    writes to address 0
//   exit:N   ends at once with exit code N, writing nothing
//   suspend  suspends every thread of the process given by --pid but the one given by --thread_id, as a
//            dumper does while it dumps, then hangs as above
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

// A hung dumper: the crash guard's bound ends it; if that never comes, the end of the process it was to
// dump (or ten minutes) does.
void hang(DWORD process_id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (!process) {
        Sleep(600000);
        return;
    }
    WaitForSingleObject(process, 600000);
    CloseHandle(process);
}

int wmain() {
    wchar_t how[32] = {};
    GetEnvironmentVariableW(L"FAKE_DUMPER", how, 32);
    if (std::wcscmp(how, L"hang") == 0)
        hang(option(L"--pid "));
    if (std::wcscmp(how, L"suspend") == 0) {
        suspend_threads_of(option(L"--pid "), option(L"--thread_id "));
        hang(option(L"--pid "));
    }
    if (std::wcscmp(how, L"crash") == 0) {
        volatile std::uintptr_t zero = 0;
        *reinterpret_cast<volatile char*>(zero) = 0;
    }
    if (std::wcsncmp(how, L"exit:", 5) == 0)
        return static_cast<int>(std::wcstoul(how + 5, nullptr, 10));
    return 99;
}
