#pragma once
// One log file shared by every thread and process that writes to it. Each entry is appended whole under
// a named mutex derived from the file's path, with the file opened for that one write, so that rotation
// by one process is seen by all others.

#include "sysutil/scoped_handle.h"

#include <cstdint>
#include <string>

namespace ksn::log {

class log_file {
public:
    // Creates the file's folder when missing. Raises std::system_error when the mutex cannot be made.
    log_file(std::wstring path, std::uint32_t size_limit, std::uint32_t kept_copies);

    // Appends the line; false when it could not be written (the entry is lost, nothing else happens).
    bool append(const std::string& line) noexcept;

private:
    void rotate() noexcept;

    std::wstring path_;
    std::uint32_t size_limit_;
    std::uint32_t kept_copies_;
    sysutil::unique_handle mutex_;
};

}  // namespace ksn::log
