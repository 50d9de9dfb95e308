// wsc_relay.exe: loads wsc.dll from its own folder, hands it the process command line and ends with what
// `run` returned.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using run_function = int(__stdcall*)(const wchar_t*);

std::wstring own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

int wmain() {
    // A full path, so the library beside the relay is the one loaded whatever the search order says;
    // the altered search path lets its own imports resolve from the same folder.
    const std::wstring library = own_folder() + L"wsc.dll";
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
