#pragma once
// The common part of the library's exceptions (ksn::exceptions::error, ksn::exceptions::fatal and the
// classes derived from them): every one carries a signed 32-bit code beside its message. Declared here
// because the log module reads the code of an exception object it is handed (ksn/log/log_module.h).
// Everything is inline, so each module has the class's run-time type information and views an
// exception as this class whoever raised it.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace ksn::exceptions::detail {

class base : public std::exception {
public:
    const char* what() const noexcept override { return message_.c_str(); }
    // -1 when the raiser gave none.
    std::int32_t code() const noexcept { return code_; }
    // Where the exception was made; for diagnostics only.
    const void* raise_site() const noexcept { return raise_site_; }

protected:
    base(const void* raise_site, std::int32_t code, std::string message)
        : message_(std::move(message)), raise_site_(raise_site), code_(code) {}

private:
    std::string message_;
    const void* raise_site_;
    std::int32_t code_;
};

}  // namespace ksn::exceptions::detail
