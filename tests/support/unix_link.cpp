#include "support/unix_link.h"

#include <windows.h>

#include <string>

namespace wsc_test {

namespace {

// Wine's own export: the Unix path of a Windows path (the last part need not exist), from the process
// heap.
std::string unix_path(const std::wstring& path) {
    using unix_name_function = char*(__cdecl*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<unix_name_function>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name)
        return {};
    char* name = unix_name(path.c_str());
    if (!name)
        return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::wstring quoted(const std::string& text) {
    return L"\"" + std::wstring(text.begin(), text.end()) + L"\"";
}

// Starts a Unix program given by its Unix path and waits up to 10 s for `done` (Wine gives a handle to
// such a process that never becomes signalled, so its effect is watched instead).
template <class Done>
bool run_unix(std::wstring command_line, Done done, std::string* problem) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        *problem = "CreateProcessW: " + std::to_string(GetLastError());
        return false;
    }
    const struct closer {
        PROCESS_INFORMATION& process;
        ~closer() {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    } close{process};
    for (int wait = 0; wait < 1000; ++wait) {
        if (done())
            return true;
        Sleep(10);
    }
    *problem = "no effect within 10 s";
    return false;
}

bool is_link(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool make_unix_symlink(const std::wstring& link, const std::wstring& target, std::string* problem) {
    const std::string from = unix_path(target);
    const std::string to = unix_path(link);
    if (from.empty() || to.empty()) {
        *problem = "no Unix path (not under Wine?)";
        return false;
    }
    // Wine shows a link to a folder as a reparse point, and a link to a file as that file.
    const DWORD target_attributes = GetFileAttributesW(target.c_str());
    const bool to_file =
        target_attributes != INVALID_FILE_ATTRIBUTES && !(target_attributes & FILE_ATTRIBUTE_DIRECTORY);
    const auto made = [&] {
        return to_file ? GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES : is_link(link);
    };
    if (run_unix(L"/bin/ln -s " + quoted(from) + L" " + quoted(to), made, problem))
        return true;
    *problem = "/bin/ln -s " + from + " " + to + ": " + *problem;
    return false;
}

bool remove_unix_symlink(const std::wstring& link) {
    const std::string path = unix_path(link);
    std::string problem;
    const auto gone = [&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; };
    return !path.empty() && run_unix(L"/bin/rm -f " + quoted(path), gone, &problem);
}

}  // namespace wsc_test
