// The log facade over log.dll. Its imports are not bound up front: the library is loaded when the log
// module is first got and each import binds at its first call.
#include "framework/log.h"

#include "framework/lifetime_object.h"
#include "framework/log_activity.h"
#include "framework/module_holder.h"
#include "framework/narrow_format.h"
#include "ksn/log/log_module.h"

#include <cstdarg>
#include <optional>

namespace ksn::log {

namespace {

using detail::ILogger;
using detail::ILogModule;

lifetime::lifetime_object<mi::module_holder<ILogModule>> holder;

std::shared_ptr<ILogModule> log_module() {
    const auto& got = holder.get(
        [] {
            return mi::make_module_holder<ILogModule>(nullptr, "log.dll", &detail::GetModuleLifetimeObject,
                                                      &detail::AcquireLogModule,
                                                      "ksn::log::detail::ILogModule");
        },
        mi::module_holder_priority);
    return mi::module_of(got);
}

// The logger for one write, or null when the module or a logger cannot be had. The thread counts as
// inside a write while it holds one (log_activity.h). Once the module has been ended (the host's unload,
// the library's termination) entries are dropped without raising: the crash guard still logs while it is
// taken down, and an exception then would bring the unwinder's tables into every run's last moments.
class marked_logger {
public:
    marked_logger() noexcept {
        if (holder.ended())
            return;
        try {
            target_ = log_module()->get_logger();
        } catch (...) {
        }
    }
    explicit operator bool() const noexcept { return target_ != nullptr; }
    ILogger* operator->() const noexcept { return target_.get(); }
    ILogger& operator*() const noexcept { return *target_; }

private:
    write_mark mark_;
    std::shared_ptr<ILogger> target_;
};

marked_logger logger() noexcept {
    return {};
}

// The log module formats narrow entries with msvcrt, which loses a wide-string argument holding text
// outside ASCII: such an entry is formatted here and handed over whole.
void write_text(ILogger& target, int level, const char* facility, const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    target.write(level, facility, format, arguments);
    va_end(arguments);
}

void write_exception_text(ILogger& target, int level, const char* facility, const std::exception& failure,
                          const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    target.write_exception(level, facility, failure, format, arguments);
    va_end(arguments);
}

std::optional<std::string> preformatted(const char* format, va_list arguments) noexcept {
    try {
        return exceptions::detail::format_with_utf8_wide_strings(format, arguments);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

void write(int level, const char* facility, const wchar_t* format, ...) noexcept {
    const auto target = logger();
    if (!target)
        return;
    va_list arguments;
    va_start(arguments, format);
    target->write(level, facility, format, arguments);
    va_end(arguments);
}

void write(int level, const char* facility, const char* format, ...) noexcept {
    const auto target = logger();
    if (!target)
        return;
    va_list arguments;
    va_start(arguments, format);
    if (const auto text = preformatted(format, arguments))
        write_text(*target, level, facility, "%s", text->c_str());
    else
        target->write(level, facility, format, arguments);
    va_end(arguments);
}

void write_exception(int level, const char* facility, const std::exception& failure, const char* format,
                     ...) noexcept {
    const auto target = logger();
    if (!target)
        return;
    va_list arguments;
    va_start(arguments, format);
    if (const auto text = preformatted(format, arguments))
        write_exception_text(*target, level, facility, failure, "%s", text->c_str());
    else
        target->write_exception(level, facility, failure, format, arguments);
    va_end(arguments);
}

void write(const std::wstring& text) noexcept {
    write(1, "wsc", L"%s", text.c_str());
}

void write(const std::string& text) noexcept {
    write(3, "wsc", "%s", text.c_str());
}

void set_file(const std::wstring& path, std::uint32_t size_limit, std::uint32_t lowest_level,
              std::uint32_t kept_copies) {
    if (const auto target = log_module()->get_logger())
        target->set_file(path.c_str(), size_limit, lowest_level, kept_copies);
}

}  // namespace ksn::log
