// Calls into log.dll through its delay-load stub, as the library's first call does, and prints where the
// library came from: "loaded PATH", or "not loaded" when the call came back without it.
#include "framework/delay_load.h"
#include "ksn/log/log_module.h"

#include <windows.h>

#include <cstdio>

int main() {
    // Links the library's delay-load hooks in, as wsc.dll has them.
    volatile auto hooks = &ksn::delay_load::load;
    static_cast<void>(hooks);
    ksn::log::detail::GetModuleLifetimeObject();
    wchar_t path[MAX_PATH] = {};
    if (const HMODULE log = GetModuleHandleW(L"log.dll")) {
        GetModuleFileNameW(log, path, MAX_PATH);
        std::printf("loaded %ls\n", path);
    } else {
        std::printf("not loaded\n");
    }
    return 0;
}
