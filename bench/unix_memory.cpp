#include "unix_memory.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

// A file of /proc (its size reads 0: read until the end), or empty. Read in small pieces: Wine makes every
// page of the buffer asked for present first.
std::string read_unix_file(const std::wstring& path) {
    std::string text;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

}  // namespace

bool unix_memory::find() {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9')
            continue;
        const std::wstring folder = std::wstring(L"Z:\\proc\\") + found.cFileName;
        if (!looked_at_.insert(folder).second)
            continue;
        // The command line's arguments are separated by zeros.
        std::string command_line = read_unix_file(folder + L"\\cmdline");
        for (char& c : command_line) {
            if (c == '\0')
                c = ' ';
        }
        if (command_line.find(marker_) != std::string::npos) {
            folder_ = folder;
            break;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return !folder_.empty();
}

bool unix_memory::sample() {
    if (folder_.empty() && !find())
        return false;
    const std::string rollup = read_unix_file(folder_ + L"\\smaps_rollup");
    const auto at = rollup.find("\nRss:");
    if (at == std::string::npos)
        return false;
    const std::size_t kib = std::strtoul(rollup.c_str() + at + 5, nullptr, 10);
    if (kib > peak_kib_)
        peak_kib_ = kib;
    return true;
}

}  // namespace bench
