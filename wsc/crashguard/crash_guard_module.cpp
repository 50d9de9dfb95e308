#include "crashguard/crash_guard_module.h"

#include "crashguard/crash_guard_instance.h"
#include "crashguard/crash_handler.h"
#include "crashguard/process_hooks.h"
#include "crashguard/user_crash.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <mutex>
#include <string>

namespace ksn::crashguard {

namespace {

using notification = boost::signals2::signal<void()>;

// Holds the connection weakly: destroying it disconnects a subscriber that is still connected.
class connection_callback : public CrashGuardCallback {
public:
    explicit connection_callback(boost::signals2::connection connection)
        : connection_(std::move(connection)) {}
    ~connection_callback() override { connection_.disconnect(); }

private:
    boost::signals2::connection connection_;
};

std::wstring manual_comment(const wchar_t* cause) {
    std::wstring comment = L"Cause: Manual dump";
    if (cause) {
        comment += L" - ";
        comment += cause;
    }
    return comment;
}

class CrashGuardModule final : public ICrashGuardModule, private dump_listener {
public:
    CrashGuardModule() : handler_(*this) {}
    ~CrashGuardModule() override { handler_.Uninstall(); }

    std::uint32_t Install(const std::wstring& dump_directory, std::uint32_t handler_flags,
                          std::uint32_t dump_budget) noexcept override {
        return handler_.Install(dump_directory, std::wstring(), handler_flags, dump_budget);
    }
    std::uint32_t Install(const std::wstring& dump_directory, const std::wstring& dumper_directory,
                          std::uint32_t handler_flags, std::uint32_t dump_budget) noexcept override {
        return handler_.Install(dump_directory, dumper_directory, handler_flags, dump_budget);
    }
    bool Uninstall() noexcept override { return handler_.Uninstall(); }
    bool IsInstalled() const noexcept override { return handler_.IsInstalled(); }
    void SetDumpDirectory(const std::wstring& directory) override { handler_.SetDumpDirectory(directory); }
    std::int32_t SetFullDumpFraction(std::int32_t fraction) noexcept override {
        return handler_.SetFullDumpFraction(fraction);
    }
    std::unique_ptr<CrashGuardCallback> ConnectDumpWritten(std::function<void()> subscriber) override {
        return std::make_unique<connection_callback>(DumpWritten.connect(subscriber));
    }
    std::unique_ptr<CrashGuardCallback> ConnectFatalDumpWritten(std::function<void()> subscriber) override {
        return std::make_unique<connection_callback>(FatalDumpWritten.connect(subscriber));
    }
    dump_result WriteDump(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                          const wchar_t* cause) noexcept override {
        try {
            const std::wstring comment = manual_comment(cause);
            return handler_.WriteDump(pointers, file_name, comment.c_str());
        } catch (...) {
            return handler_.WriteDump(pointers, file_name, nullptr);
        }
    }
    dump_result WriteDumpExternal(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                  const wchar_t* cause, const wchar_t* dumper_directory) noexcept override {
        try {
            const std::wstring comment = manual_comment(cause);
            return handler_.WriteDumpExternal(pointers, file_name, comment.c_str(), dumper_directory);
        } catch (...) {
            return handler_.WriteDumpExternal(pointers, file_name, nullptr, dumper_directory);
        }
    }
    [[noreturn]] void Crash() noexcept override { crash_now(); }
    HANDLE CrashAsync(std::uint32_t delay_ms) noexcept override { return crash_later(delay_ms); }

    CrashHandler& handler() noexcept { return handler_; }

private:
    // Subscribers run on the dumping thread; one that raises must not end the dump.
    void dump_written(bool fatal) noexcept override {
        try {
            DumpWritten();
        } catch (...) {
        }
        if (fatal) {
            try {
                FatalDumpWritten();
            } catch (...) {
            }
        }
    }

    CrashHandler handler_;
    notification DumpWritten;
    notification FatalDumpWritten;
};

// Constant-initialised and never destroyed: readable by a handler that runs after the teardown below.
constinit std::atomic<CrashGuardModule*> made{nullptr};
constinit std::atomic<process_hooks*> hooks{nullptr};

// The handlers' process-wide state and the instance, ended together: the static objects of different
// files end in no fixed order, so a handler could otherwise run on a deleted lock or a freed slot, or stay
// installed after its state is gone.
struct crash_guard_process {
    process_hooks state;  // made first, ended last
    std::mutex instance_lock;
    std::shared_ptr<CrashGuardModule> instance;

    crash_guard_process() noexcept { hooks = &state; }
    ~crash_guard_process() {
        // The handlers go while their state is there, also when another owner keeps the instance alive;
        // one that still runs afterwards finds neither.
        if (CrashGuardModule* module = made.load())
            module->Uninstall();
        made = nullptr;
        hooks = nullptr;
    }
};
crash_guard_process process;

}  // namespace

std::shared_ptr<ICrashGuardModule> GetCrashGuardModule() {
    std::lock_guard guard(process.instance_lock);
    if (!process.instance) {
        process.instance = std::make_shared<CrashGuardModule>();
        made = process.instance.get();
    }
    return process.instance;
}

process_hooks* live_hooks() noexcept {
    return hooks.load();
}

CrashHandler* existing_crash_handler() noexcept {
    CrashGuardModule* module = made.load();
    return module ? &module->handler() : nullptr;
}

}  // namespace ksn::crashguard
