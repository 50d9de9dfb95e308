#pragma once
// Reading the product's log files (log.dll's format) in tests.

#include <filesystem>
#include <string>
#include <vector>

namespace wsc_test {

// The entries of a log file without their time, process and thread: "L<level> <facility>: <message>",
// in file order. A missing file gives no entries.
std::vector<std::string> log_entries(const std::filesystem::path& file);

// An entry with the time of its line, in milliseconds of the local time it was written (counted from 1601),
// and the process that wrote it.
struct timed_log_entry {
    long long time_ms;
    std::string text;  // as log_entries gives it
    unsigned long process_id;
};
// The entries of a log file that carry the log's time, in file order.
std::vector<timed_log_entry> timed_log_entries(const std::filesystem::path& file);
// The local time now, as timed_log_entry counts it.
long long local_time_ms();

// Whether any entry contains `text`.
bool log_contains(const std::vector<std::string>& entries, const std::string& text);

// A fresh temporary folder, removed when the object goes.
class temp_folder {
public:
    explicit temp_folder(const std::wstring& name);
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace wsc_test
