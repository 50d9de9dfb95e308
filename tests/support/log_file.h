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

// Removes `folder` and what it holds as far as it can. A file the log module still holds open (the log
// of this process, until its file is set again) stays, pending deletion, until that handle closes; Wine
// lists it again after each deletion, so std::filesystem::remove_all would go round it for ever: each
// folder's entries are read once, then removed.
void remove_tree(const std::filesystem::path& folder);

// A fresh temporary folder, removed (remove_tree) when the object goes.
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
