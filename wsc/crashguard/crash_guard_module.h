#pragma once
// The crash guard: makes sure a crash of the process leaves a minidump behind and tells subscribers
// about it. One instance per process, made on first use.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ksn::crashguard {

// A subscription to one of the module's notifications; it lasts exactly as long as this object.
class CrashGuardCallback {
public:
    virtual ~CrashGuardCallback() = default;
};

// Install results.
constexpr std::uint32_t install_external = 0;       // installed; the dumper program exists
constexpr std::uint32_t install_internal_only = 1;  // installed; only the in-process writer can be used
constexpr std::uint32_t install_twice = 2;          // already installed; nothing done
constexpr std::uint32_t install_no_directory = 3;   // the dump directory does not exist
constexpr std::uint32_t install_hooks_failed = 5;   // the process-wide handlers could not be installed
constexpr std::uint32_t install_no_process_name = 6;

// Handler flags.
constexpr std::uint32_t protect_filter = 0x1;      // SetUnhandledExceptionFilter made a no-op afterwards
constexpr std::uint32_t vectored_handler = 0x100;  // dump every raised ksn::exceptions::fatal
constexpr std::uint32_t set_error_mode = 0x200;    // no system error boxes

// Dump results.
using dump_result = std::uint32_t;
constexpr dump_result dump_written = 0;
constexpr dump_result dump_no_dumper = 4;  // no dumper path given or set at Install
constexpr dump_result dump_file_not_created = 5;
constexpr dump_result dump_all_attempts_failed = 6;
constexpr dump_result dump_dumper_not_started = 7;  // not started, or its exit code could not be read
constexpr dump_result dump_busy = 8;                // another dump operation is in progress
constexpr dump_result dump_path_too_long = 9;       // the dump path does not fit in 260 characters
constexpr dump_result dumper_path_too_long = 10;    // the dumper path does not fit in 260 characters
constexpr dump_result dumper_timed_out = 11;        // the dumper did not end in time and was ended
constexpr dump_result dump_folder_refused = 12;     // the dump folder is a link (a reparse point)

class ICrashGuardModule {
public:
    virtual ~ICrashGuardModule() = default;
    virtual std::uint32_t Install(const std::wstring& dump_directory, std::uint32_t handler_flags,
                                  std::uint32_t dump_budget) noexcept = 0;
    virtual std::uint32_t Install(const std::wstring& dump_directory, const std::wstring& dumper_directory,
                                  std::uint32_t handler_flags, std::uint32_t dump_budget) noexcept = 0;
    virtual bool Uninstall() noexcept = 0;
    virtual bool IsInstalled() const noexcept = 0;
    virtual void SetDumpDirectory(const std::wstring& directory) = 0;
    virtual std::int32_t SetFullDumpFraction(std::int32_t fraction) noexcept = 0;
    virtual std::unique_ptr<CrashGuardCallback> ConnectDumpWritten(std::function<void()> subscriber) = 0;
    virtual std::unique_ptr<CrashGuardCallback> ConnectFatalDumpWritten(std::function<void()> subscriber) = 0;
    virtual dump_result WriteDump(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                  const wchar_t* cause) noexcept = 0;
    virtual dump_result WriteDumpExternal(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                          const wchar_t* cause, const wchar_t* dumper_directory) noexcept = 0;
    [[noreturn]] virtual void Crash() noexcept = 0;
    virtual HANDLE CrashAsync(std::uint32_t delay_ms) noexcept = 0;
};

// The process's instance, made on first use. Making it raises `fatal` "Could not retrieve system
// directory" or `error` (127) "Failed to bind with dbghelp!MiniDumpWriteDump", or what reading the
// full-dump setting raised; the next use then tries again.
std::shared_ptr<ICrashGuardModule> GetCrashGuardModule();

}  // namespace ksn::crashguard
