#include "support/log_lock.h"

#include <cstdio>
#include <fstream>
#include <regex>

namespace wsc_test {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte at 2^62.
OVERLAPPED writers_lock() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    return at;
}

std::string error_text(const char* call) {
    return std::string(call) + " failed: " + std::to_string(GetLastError());
}

// A text no other writer of the file puts in its lines.
std::string new_marker() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return "piecewise" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(now.dwLowDateTime);
}

// The head log.dll gives its lines: local time with milliseconds, process, thread, level, facility.
std::string entry_head() {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    char head[96];
    std::snprintf(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u.%03u p%lu t%lu L2 holder: ", time.wYear,
                  time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds,
                  GetCurrentProcessId(), GetCurrentThreadId());
    return head;
}

bool write_all(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

log_lock_holder::log_lock_holder(const std::filesystem::path& file) {
    file_ = CreateFileW(file.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        failure_ = error_text("CreateFileW");
        return;
    }
    // Waits for a writer that holds it for its entry.
    OVERLAPPED at = writers_lock();
    held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
    if (!held_)
        failure_ = error_text("LockFileEx");
}

log_lock_holder::~log_lock_holder() {
    release();
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
}

void log_lock_holder::release() {
    if (!held_)
        return;
    OVERLAPPED at = writers_lock();
    UnlockFileEx(file_, 0, 1, 0, &at);
    held_ = false;
    failure_ = "released";
}

piecewise_log_writer::piecewise_log_writer(std::filesystem::path file, piecewise_timing timing)
    : file_(std::move(file)), timing_(timing), marker_(new_marker()) {
    thread_ = std::thread([this] { write_entries(); });
}

piecewise_log_writer::~piecewise_log_writer() {
    stop();
}

int piecewise_log_writer::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    return written_;
}

bool piecewise_log_writer::wait_until_inside_an_entry() const {
    for (int i = 0; i < 1000 && !inside_an_entry_; ++i)
        Sleep(10);
    return inside_an_entry_;
}

std::string piecewise_log_writer::failure() {
    const std::lock_guard lock(failure_mutex_);
    return failure_;
}

void piecewise_log_writer::write_entries() {
    const auto fail = [this](const char* call) {
        const std::lock_guard lock(failure_mutex_);
        failure_ = error_text(call);
    };
    for (int entry = 0; !stopping_ && (timing_.entries == 0 || entry < timing_.entries);) {
        // Opened as log.dll's writers open it (a byte-range lock needs the handle to read or write data).
        const HANDLE file = CreateFileW(file_.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                                        share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
                return fail("CreateFileW");
            Sleep(10);  // not made yet
            continue;
        }
        OVERLAPPED at = writers_lock();
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
            fail("LockFileEx");
            CloseHandle(file);
            return;
        }
        const std::string number = std::to_string(entry);
        bool whole = write_all(file, entry_head() + "entry " + number + " of " + marker_ + ", first piece; ");
        if (whole) {
            inside_an_entry_ = true;
            Sleep(timing_.middle_ms);  // where a writer that did not wait would land
            whole = write_all(file, "second piece of entry " + number + " of " + marker_ + "\r\n");
        }
        UnlockFileEx(file, 0, 1, 0, &at);
        CloseHandle(file);
        if (!whole)
            return fail("WriteFile");
        written_ = ++entry;
        Sleep(timing_.between_ms);  // the lock free for the other writers
    }
}

piecewise_log_writer::found_entries piecewise_log_writer::entries_in(
    const std::vector<std::filesystem::path>& files) const {
    const std::regex whole(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p\d+ t\d+ L2 holder: entry (\d+) of )" +
                           marker_ + R"(, first piece; second piece of entry \1 of )" + marker_ + "$");
    found_entries found;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find(marker_) == std::string::npos)
                continue;
            if (std::regex_match(line, whole))
                ++found.whole;
            else
                found.torn.push_back(line);
        }
    }
    return found;
}

}  // namespace wsc_test
