#pragma once
// One log file shared by every thread and process that writes to it. Each entry is appended whole, with
// the file opened for that one write, so that rotation by one process is seen by all others; writers keep
// apart as log_file_lock.h says. The file's folder is the product's own: made with the protected access,
// and nothing is written while it is a link, nor into a file that is a link or has other names.

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace ksn::log {

class log_file {
public:
    // Makes the file's folder and those above it when missing. Raises only std::bad_alloc.
    log_file(std::wstring path, std::uint32_t size_limit, std::uint32_t kept_copies);

    // Appends the line; false when it could not be written (the entry is lost, nothing else happens).
    bool append(const std::string& line) noexcept;

private:
    bool rotate(HANDLE file) noexcept;

    std::wstring path_;
    std::wstring folder_;
    std::uint32_t size_limit_;
    std::uint32_t kept_copies_;
    std::mutex threads_;      // the threads of this process, one at a time
    bool contended_ = false;  // the last wait for the file's lock ran out (guarded by threads_)
};

}  // namespace ksn::log
