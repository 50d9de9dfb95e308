// log.dll: the log module. One logger per process, shared by every component that writes to it.
#include "ksn/log/log_module.h"

#include "entry_text.h"
#include "exception_text.h"
#include "log_file.h"
#include "module_lifetime.h"

#include <deque>
#include <mutex>

namespace ksn::log {

namespace {

class logger final : public detail::ILogger {
public:
    void __stdcall write(std::int32_t level, const char* facility, const wchar_t* format,
                         va_list arguments) noexcept override {
        try {
            add(level, entry_line(level, facility, format_text(format, arguments)));
        } catch (...) {
            // A write never fails its caller: the entry is lost.
        }
    }

    void __stdcall write(std::int32_t level, const char* facility, const char* format,
                         va_list arguments) noexcept override {
        try {
            add(level, entry_line(level, facility, format_text(format, arguments)));
        } catch (...) {
        }
    }

    void __stdcall write_exception(std::int32_t level, const char* facility, const std::exception& failure,
                                   const char* format, va_list arguments) noexcept override {
        try {
            add(level,
                entry_line(level, facility, format_text(format, arguments) + describe_exception(failure)));
        } catch (...) {
        }
    }

    void __stdcall set_file(const wchar_t* path, std::uint32_t size_limit, std::uint32_t lowest_level,
                            std::uint32_t kept_copies) noexcept override {
        try {
            if (!path || !*path)
                return;
            auto file = std::make_shared<log_file>(path, size_limit, kept_copies);
            std::deque<pending_entry> pending;
            {
                const std::lock_guard lock(mutex_);
                file_ = file;
                lowest_level_ = lowest_level;
                pending.swap(pending_);
            }
            for (const auto& entry : pending) {
                if (entry.level >= 0 && static_cast<std::uint32_t>(entry.level) >= lowest_level)
                    file->append(entry.line);
            }
        } catch (...) {
        }
    }

private:
    struct pending_entry {
        std::int32_t level;
        std::string line;
    };
    static constexpr std::size_t pending_limit = 1000;

    void add(std::int32_t level, std::string line) {
        std::shared_ptr<log_file> file;
        {
            const std::lock_guard lock(mutex_);
            if (!file_) {
                // No file yet: keep the entry for the file set later; the oldest go first.
                if (pending_.size() == pending_limit)
                    pending_.pop_front();
                pending_.push_back({level, std::move(line)});
                return;
            }
            if (level < 0 || static_cast<std::uint32_t>(level) < lowest_level_)
                return;
            file = file_;
        }
        file->append(line);
    }

    std::mutex mutex_;
    std::shared_ptr<log_file> file_;
    std::uint32_t lowest_level_ = 0;
    std::deque<pending_entry> pending_;
};

class log_module final : public detail::ILogModule {
public:
    std::shared_ptr<detail::ILogger> __stdcall get_logger() override { return logger_; }

private:
    std::shared_ptr<logger> logger_ = std::make_shared<logger>();
};

suite::module_lifetime lifetime;

}  // namespace

namespace detail {

[[gnu::dllexport]] mi::IModuleLifetime* __cdecl GetModuleLifetimeObject() {
    return &lifetime;
}

[[gnu::dllexport]] std::shared_ptr<mi::IModule> __cdecl AcquireLogModule() {
    return std::make_shared<log_module>();
}

}  // namespace detail

}  // namespace ksn::log

// The host is about to unload the library: the module instance of the library's lifetime object ends
// (holders elsewhere keep theirs until they let it go).
extern "C" [[gnu::dllexport]] void on_orvik_dll_unload() {
    ksn::log::lifetime.end();
}
