// wsc_relay.exe: loads wsc.dll from its own folder, hands it the process command line and ends with what
// `run` returned.
#include "library_path.h"
#include "own_folder.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using run_function = int(__stdcall*)(const wchar_t*);

}  // namespace

int wmain() {
    // A full path, so the library beside the relay is the one loaded whatever the search order says;
    // the altered search path lets its own imports resolve from the same folder.
    const std::wstring library = suite::relay_library_path(suite::own_folder());
    if (library.empty()) {
        const DWORD code = GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
        std::fwprintf(stderr, L"wsc_relay: cannot learn its own folder (error %lu)\n", code);
        return static_cast<int>(code);
    }
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        const DWORD code = GetLastError();
        std::fwprintf(stderr, L"wsc_relay: cannot load '%ls' (error %lu)\n", library.c_str(), code);
        return static_cast<int>(code);
    }
    const auto run =
        reinterpret_cast<run_function>(reinterpret_cast<void*>(GetProcAddress(module, "_run@4")));
    if (!run) {
        const DWORD code = GetLastError();
        std::fwprintf(stderr, L"wsc_relay: '%ls' has no export _run@4 (error %lu)\n", library.c_str(), code);
        return static_cast<int>(code);
    }
    return run(GetCommandLineW());
}
