// Calls into log.dll through its delay-load stub, as the library's first call does, and prints where the
// library came from: "loaded PATH", or "not loaded" when the call came back without it.
//   delay_load_probe.exe           the call at once
//   delay_load_probe.exe at-exit   the call while the process's libraries are torn down, from the
//                                  detach of detach_caller.dll beside the probe; nothing is printed when it
//                                  does not come back
#include "framework/delay_load.h"
#include "ksn/log/log_module.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Written with WriteFile: at process exit the C runtime's streams may already be closed.
void report_log_dll() {
    ksn::log::detail::GetModuleLifetimeObject();
    wchar_t path[MAX_PATH] = {};
    char line[MAX_PATH * 3 + 16];
    if (const HMODULE log = GetModuleHandleW(L"log.dll")) {
        GetModuleFileNameW(log, path, MAX_PATH);
        std::snprintf(line, sizeof line, "loaded %ls\n", path);
    } else {
        std::snprintf(line, sizeof line, "not loaded\n");
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written,
              nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Links the library's delay-load hooks in, as wsc.dll has them.
    volatile auto hooks = &ksn::delay_load::load;
    static_cast<void>(hooks);
    if (argc > 1 && std::wcscmp(argv[1], L"at-exit") == 0) {
        const HMODULE caller = LoadLibraryW(L"detach_caller.dll");
        using setter = void (*)(void (*)());
        const auto set_callback = caller ? reinterpret_cast<setter>(reinterpret_cast<void*>(
                                               GetProcAddress(caller, "set_detach_callback")))
                                         : nullptr;
        if (!set_callback)
            return 2;
        set_callback(report_log_dll);
        return 0;
    }
    report_log_dll();
    return 0;
}
