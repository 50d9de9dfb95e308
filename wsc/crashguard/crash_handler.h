#pragma once
// The dump engine behind the crash guard module: whether an exception is dumped (installation, budget,
// duplicates) and by which writer (the external dumper first, then in process).

#include "crashguard/crash_guard_module.h"
#include "crashguard/dump_folder.h"
#include "crashguard/dumper_threads.h"
#include "crashguard/gui_thread_watcher.h"
#include "ksn/sysutil/held_folder.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>
#include <dbghelp.h>

#include <atomic>
#include <exception>
#include <cstdint>
#include <memory>
#include <string>

namespace ksn::crashguard {

// Told by the writers when a dump attempt has finished; `fatal` when it belongs to an unhandled crash.
class dump_listener {
public:
    virtual void dump_written(bool fatal) noexcept = 0;

protected:
    ~dump_listener() = default;
};

class CrashHandler {
public:
    // Construction loads dbghelp and reads the full-dump setting; see GetCrashGuardModule for what it raises.
    explicit CrashHandler(dump_listener& listener);
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    std::uint32_t Install(const std::wstring& dump_directory, const std::wstring& dumper_directory,
                          std::uint32_t handler_flags, std::uint32_t dump_budget) noexcept;
    bool Uninstall() noexcept;
    bool IsInstalled() const noexcept { return installed_; }
    // Also opens the folder again (open_dump_folder).
    void SetDumpDirectory(const std::wstring& directory);
    std::int32_t SetFullDumpFraction(std::int32_t fraction) noexcept;

    // Budget, duplicate check, external writer then the in-process one. 0 written, 1 a structured
    // exception while dumping, 2 not installed, 8 refused; else the in-process writer's result.
    dump_result HandleException(EXCEPTION_POINTERS* pointers, bool counted, const wchar_t* comment) noexcept;

    dump_result WriteDump(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                          const wchar_t* comment) noexcept;
    dump_result WriteDumpExternal(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                  const wchar_t* comment, const wchar_t* dumper_directory) noexcept;

    // The process-wide hooks (global_handlers.cpp).
    bool InstallGlobalHandler(std::uint32_t handler_flags) noexcept;
    bool UninstallGlobalHandler() noexcept;
    bool HandleKernel32RelocBug(EXCEPTION_POINTERS* pointers) noexcept;

    void set_fatal_mark() noexcept { fatal_ = true; }
    // Whether the process runs under a service account, as found when the handler was made.
    bool service_account() const noexcept { return service_account_; }
    bool full_memory_dumps() const noexcept;
    bool handle_data() const noexcept;
    // How long a writer waits for the dumper before ending it.
    void set_dumper_timeout(DWORD milliseconds) noexcept { dumper_timeout_ms_ = milliseconds; }

private:
    // The writers' common beginning; false when the request is refused with `*refusal`.
    bool begin_dump(const wchar_t* file_name, dump_result* refusal) noexcept;
    void end_dump() noexcept;
    // After a structured exception left a writer halfway: what it held on this thread is given back.
    void abandon_dump() noexcept;
    void notify_written() noexcept;
    // The descriptor of dump files, prepared before any crash.
    void prepare_security() noexcept;
    // Opens the dump directory as the product's folder chain (ksn/sysutil/folder_chain.h) and holds it
    // for every later dump: a crash finds it checked and open. False, holding nothing, when it is missing
    // or refused (the error is kept for the refusal's message).
    bool open_dump_folder() noexcept;
    // The held folder the dump being begun goes into, and its name there: the dump folder for the crash
    // guard's own names; for a caller's file name that leaves it, that file's folder, opened then as a
    // chain of its own (which allocates: such names come only from callers outside a crash). Null when
    // the folder is refused.
    const sysutil::held_folder* folder_of_dump(const wchar_t* file_name) noexcept;
    bool compare_and_remember(const CONTEXT& context) noexcept;
    dump_result write_file(EXCEPTION_POINTERS* pointers, const wchar_t* comment) noexcept;
    dump_result start_dumper(EXCEPTION_POINTERS* pointers, const wchar_t* comment,
                             const wchar_t* dumper_directory) noexcept;
    dump_result run_dumper(EXCEPTION_POINTERS* pointers, const wchar_t* comment) noexcept;
    dump_result wait_for_dumper() noexcept;

    using minidump_write_dump = decltype(&MiniDumpWriteDump);

    // The process-wide hooks.
    PVOID vectored_handle_ = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_ = nullptr;
    std::terminate_handler previous_terminate_ = nullptr;
    bool global_installed_ = false;
    DWORD saved_code_[2] = {0, 0};
    void* ctrl_routine_ = nullptr;
    std::shared_ptr<detail::GuiThreadWatcherController> watcher_;

    bool installed_ = false;
    bool fatal_ = false;
    std::int32_t full_dump_fraction_ = 256;
    bool service_account_ = false;
    std::atomic<bool> busy_{false};
    std::atomic<DWORD> writer_thread_{0};  // the thread inside a writer, 0: none
    std::atomic<std::int32_t> dump_budget_{0};
    std::uint32_t process_random_ = 0;
    std::wstring dumper_path_;
    std::wstring dump_directory_;
    sysutil::unique_module dbghelp_;
    minidump_write_dump write_dump_ = nullptr;
    CRITICAL_SECTION writers_lock_;
    CRITICAL_SECTION context_lock_;  // the duplicate check against last_dumped_context
    STARTUPINFOW dumper_startup_{};
    PROCESS_INFORMATION dumper_process_{};
    wchar_t dump_path_buffer_[261] = {};
    wchar_t file_name_buffer_[261] = {};
    wchar_t dumper_path_buffer_[261] = {};
    wchar_t command_line_buffer_[3072] = {};
    DWORD dumper_timeout_ms_ = 120000;
    sysutil::unique_local_memory file_descriptor_;
    sysutil::held_folder dump_folder_;                // the dump directory, checked and held from Install on
    DWORD dump_folder_error_ = ERROR_PATH_NOT_FOUND;  // why it is not held
    sysutil::held_folder named_folder_;               // a caller's file name's own folder, for one dump
    const sysutil::held_folder* dump_in_ = nullptr;   // the folder of the dump being written
    const wchar_t* dump_name_ = nullptr;              // its name there, inside dump_path_buffer_
    dump_folder_scratch folder_scratch_{};
    suspended_threads suspended_before_dumper_{};
    dump_listener& listener_;
};

}  // namespace ksn::crashguard
