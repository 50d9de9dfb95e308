#pragma once
// The dump engine behind the crash guard module: whether an exception is dumped (installation, budget,
// duplicates) and by which writer (the external dumper first, then in process).

#include "crashguard/crash_guard_module.h"
#include "crashguard/crash_notes.h"
#include "crashguard/crash_thread.h"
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
    // exception while dumping (or no answer from the crash-handling thread), 2 not installed, 8 refused;
    // else the in-process writer's result. Runs on the crash-handling thread; the calling thread waits.
    dump_result HandleException(EXCEPTION_POINTERS* pointers, bool counted, const wchar_t* comment) noexcept;
    // The unhandled-exception filter's request (not counted, no comment); true when the process is to be
    // ended with the exception's code now (the system is shutting down, or a service account).
    bool HandleUnhandledCrash(EXCEPTION_POINTERS* pointers) noexcept;
    // One line for the log from the exception handlers, written by the crash-handling thread.
    void WriteCrashTimeLine(int level, const char* line) noexcept;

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

    // Seams for tests: the process's random number, the crash-handling thread's stack (before Install),
    // and a fault provoked in the crash-time code.
    void set_process_random(std::uint32_t value) noexcept { process_random_ = value; }
    void set_handling_thread_stack(SIZE_T bytes) noexcept { handling_thread_stack_ = bytes; }
    enum class crash_time_fault { none, in_filter, on_handling_thread };
    void set_crash_time_fault(crash_time_fault where) noexcept { crash_time_fault_ = where; }
    // The crash-handling thread's id, 0 while none runs.
    DWORD handling_thread_id() const noexcept { return crash_thread_.id(); }
    // Faults here when the seam asks for it at `where`.
    void fault_if(crash_time_fault where) const noexcept;

private:
    // Where a request is served: handed to the crash-handling thread, or here when that thread does not
    // run or this is it.
    void request(crash_request& request) noexcept;
    static void serve_handed_over(void* handler, crash_request& request) noexcept;
    // `deferred`: the lines are kept until the dump part is over (the crash-handling thread's own
    // requests); otherwise written as they come.
    void serve(crash_request& request, bool deferred) noexcept;
    dump_result handle_exception(const crash_request& request, crash_notes& notes) noexcept;
    crash_wait_bounds wait_bounds() const noexcept;

    // The two writers, for the thread whose exception it is.
    dump_result write_in_process(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* file_name,
                                 const wchar_t* comment, crash_notes& notes) noexcept;
    dump_result write_external(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* file_name,
                               const wchar_t* comment, const wchar_t* dumper_directory,
                               crash_notes& notes) noexcept;
    // The writers' common beginning; false when the request is refused with `*refusal`.
    bool begin_dump(const wchar_t* file_name, dump_result* refusal, crash_notes& notes) noexcept;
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
    // Whether the request's exception is the one HandleException let through last; remembers it if not.
    bool already_dumped(const crash_request& request) noexcept;
    dump_result write_file(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* comment) noexcept;
    dump_result start_dumper(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* comment,
                             const wchar_t* dumper_directory, crash_notes& notes) noexcept;
    dump_result run_dumper(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* comment,
                           crash_notes& notes) noexcept;
    dump_result wait_for_dumper(crash_notes& notes) noexcept;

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
    // A thrown fatal that HandleException let through last: its thread and object, both 0 when the last
    // one let through was something else. The crash guard raises a fatal nobody caught anew, with another
    // context but the same object, on the thread that threw it.
    DWORD last_throw_thread_ = 0;
    ULONG_PTR last_throw_object_ = 0;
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
    crash_note_storage crash_lines_{};  // the crash-handling thread's, one request at a time
    // Enough for the dump path, dbghelp's writer among it; only reserved address space until used.
    SIZE_T handling_thread_stack_ = 1024 * 1024;
    crash_time_fault crash_time_fault_ = crash_time_fault::none;
    dump_listener& listener_;
    crash_thread crash_thread_;  // last: ended first, while what it serves is still there
};

}  // namespace ksn::crashguard
