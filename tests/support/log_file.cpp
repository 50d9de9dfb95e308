#include "support/log_file.h"

#include <windows.h>

#include <fstream>
#include <regex>
#include <vector>

namespace wsc_test {

std::vector<std::string> log_entries(const std::filesystem::path& file) {
    static const std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p\d+ t\d+ )");
    std::vector<std::string> entries;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // The file is opened in binary mode, so the carriage return of a CRLF line end is still
        // there.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        // A line without the head, such as the second line of a multi-line message, becomes an
        // entry of its own, unchanged.
        entries.push_back(std::regex_search(line, match, head) ? std::string(match.suffix()) : line);
    }
    return entries;
}

namespace {

long long milliseconds_of(const SYSTEMTIME& time) {
    FILETIME counted{};
    if (!SystemTimeToFileTime(&time, &counted))
        return -1;
    return ((static_cast<long long>(counted.dwHighDateTime) << 32) | counted.dwLowDateTime) / 10000;
}

}  // namespace

long long local_time_ms() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return milliseconds_of(now);
}

std::vector<timed_log_entry> timed_log_entries(const std::filesystem::path& file) {
    static const std::regex head(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) p(\d+) t\d+ )");
    std::vector<timed_log_entry> entries;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (!std::regex_search(line, match, head))
            continue;
        SYSTEMTIME time{};
        WORD* const parts[] = {&time.wYear,   &time.wMonth,  &time.wDay,         &time.wHour,
                               &time.wMinute, &time.wSecond, &time.wMilliseconds};
        for (std::size_t i = 0; i < std::size(parts); ++i)
            *parts[i] = static_cast<WORD>(std::stoi(match[i + 1]));
        const long long time_ms = milliseconds_of(time);
        if (time_ms < 0)
            continue;
        entries.push_back({time_ms, match.suffix(), std::stoul(match[8])});
    }
    return entries;
}

bool log_contains(const std::vector<std::string>& entries, const std::string& text) {
    for (const auto& entry : entries) {
        if (entry.find(text) != std::string::npos)
            return true;
    }
    return false;
}

temp_folder::temp_folder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test processes running side by side out of each other's folders.
    path_ = std::filesystem::path(temp) / (name + L"_" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

void remove_tree(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator entry(folder, ignored), end; !ignored && entry != end;
         entry.increment(ignored))
        (entry->is_directory(ignored) ? folders : files).push_back(entry->path());
    for (const auto& file : files)
        std::filesystem::remove(file, ignored);
    for (const auto& inner : folders)
        remove_tree(inner);
    std::filesystem::remove(folder, ignored);
}

temp_folder::~temp_folder() {
    remove_tree(path_);
}

}  // namespace wsc_test
