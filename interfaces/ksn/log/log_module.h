#pragma once
// The log module (log.dll): loggers that write entries of the product's components to a log file.
// Runtime rule and calling conventions: see ksn/mi/module.h.

#include "ksn/mi/module.h"

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <memory>

namespace ksn::log::detail {

// One logger. Formats follow Microsoft printf semantics (in a wide format %s is a wide string). No
// operation raises: a failure to write loses the entry and nothing else.
struct ILogger {
    virtual void __stdcall write(std::int32_t level, const char* facility, const wchar_t* format,
                                 va_list arguments) noexcept = 0;
    virtual void __stdcall write(std::int32_t level, const char* facility, const char* format,
                                 va_list arguments) noexcept = 0;
    // The formatted message followed by " [type, code N: message]" for the exception and then for each
    // exception it nests. The code is that of the library's own exceptions (ksn/exceptions/base.h), a
    // system error's value, or -1.
    virtual void __stdcall write_exception(std::int32_t level, const char* facility,
                                           const std::exception& failure, const char* format,
                                           va_list arguments) noexcept = 0;
    // Points the logger at a file (created with its folder when missing). `size_limit`: bytes after which
    // the file is rotated (0: never); `lowest_level`: entries below it are not written; `kept_copies`:
    // rotated copies kept as path.1 ... path.N (0: the file is emptied instead). Entries written before
    // the first set_file are kept (up to 1000) and written to the file when it is set.
    virtual void __stdcall set_file(const wchar_t* path, std::uint32_t size_limit, std::uint32_t lowest_level,
                                    std::uint32_t kept_copies) noexcept = 0;

protected:
    ~ILogger() = default;  // owned through std::shared_ptr
};

struct ILogModule : mi::IModule {
    // The module's logger; null when it has none.
    virtual std::shared_ptr<ILogger> __stdcall get_logger() = 0;
};

// Exports of log.dll.
mi::IModuleLifetime* __cdecl GetModuleLifetimeObject();
std::shared_ptr<mi::IModule> __cdecl AcquireLogModule();

}  // namespace ksn::log::detail
