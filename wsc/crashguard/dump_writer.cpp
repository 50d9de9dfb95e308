// The two dump writers: in process through dbghelp, and through the external dumper program. Paths and
// the command line are built in the handler's fixed buffers; nothing is allocated for them.
#include "crashguard/crash_handler.h"

#include "crashguard/dump_path.h"
#include "crashguard/seh_frame.h"
#include "ksn/sysutil/folder_chain.h"

#include <cwchar>
#include <string>

namespace ksn::crashguard {

namespace {

constexpr DWORD first_attempt_flags = MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory |
                                      MiniDumpWithProcessThreadData | MiniDumpWithFullMemoryInfo |
                                      MiniDumpWithThreadInfo | MiniDumpWithTokenInformation |
                                      MiniDumpWithModuleHeaders;  // 0xC1960
constexpr DWORD second_attempt_removed = 0xC1800;
constexpr DWORD third_attempt_removed = 0x162;
constexpr std::size_t comment_limit = 2048;

// Leaves the writing thread (the callback's parameter) out of a dump written for another thread: it is not
// the one that crashed, and dbghelp would record it with the exception's context (Wine's does, with its
// whole stack).
BOOL CALLBACK without_writing_thread(void* writer, PMINIDUMP_CALLBACK_INPUT input,
                                     PMINIDUMP_CALLBACK_OUTPUT output) {
    const auto thread = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(writer));
    if (input->CallbackType == IncludeThreadCallback && input->IncludeThread.ThreadId == thread)
        return FALSE;
    if (input->CallbackType == ThreadCallback && input->Thread.ThreadId == thread)
        output->ThreadWriteFlags = 0;
    return TRUE;
}

// The crash guard's own names, and a caller's bare name, are the dump folder's.
bool in_dump_folder(const wchar_t* file_name) noexcept {
    return !file_name || (!std::wcspbrk(file_name, L"\\/:") && std::wcscmp(file_name, L".") != 0 &&
                          std::wcscmp(file_name, L"..") != 0);
}

}  // namespace

bool CrashHandler::begin_dump(const wchar_t* file_name, dump_result* refusal, crash_notes& notes) noexcept {
    EnterCriticalSection(&writers_lock_);
    if (busy_.exchange(true)) {
        notes.add(4, "Attempted to WriteDump while another operation is already in progress");
        LeaveCriticalSection(&writers_lock_);
        *refusal = dump_busy;
        return false;
    }
    writer_thread_ = GetCurrentThreadId();
    if (dump_directory_.empty())
        notes.add(4, "Attempted to dump without setting dump directory. Root will be used...");

    dump_path_buffer_[0] = L'\0';
    bool fits;
    if (file_name) {
        fits = dump_directory_.size() < path_limit;
        if (fits) {
            std::wmemcpy(dump_path_buffer_, dump_directory_.c_str(), dump_directory_.size() + 1);
            fits = append_path(dump_path_buffer_, file_name);
        }
    } else {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        _snwprintf(file_name_buffer_, 261, L"unp%u%u.mdmp", static_cast<unsigned>(now.dwHighDateTime),
                   static_cast<unsigned>(now.dwLowDateTime));
        file_name_buffer_[260] = L'\0';
        fits = (dump_directory_.empty() || append_path(dump_path_buffer_, dump_directory_.c_str())) &&
               append_path(dump_path_buffer_, file_name_buffer_);
    }
    if (!fits) {
        // The fixed buffer does not take it: refused rather than cut short or overrun.
        notes.add(4, "Dump path does not fit in %d characters, dump refused", static_cast<int>(path_limit));
        end_dump();
        *refusal = dump_path_too_long;
        return false;
    }
    // Only through a folder checked and held: a link would send the dump, and this process's memory with
    // it, wherever it points.
    dump_in_ = folder_of_dump(file_name);
    if (!dump_in_) {
        const DWORD error = GetLastError();
        const wchar_t* const folder = in_dump_folder(file_name) ? dump_directory_.c_str() : dump_path_buffer_;
        if (error == ERROR_CANT_ACCESS_FILE)
            notes.add(4, L"Dump folder '%s' is a link, dump refused", folder);
        else
            notes.add(4, L"Dump folder '%s' is refused (error %d), dump refused", folder,
                      static_cast<int>(error));
        end_dump();
        *refusal = dump_folder_refused;
        return false;
    }
    if (dump_folder_)
        delete_oldest_dumps(dump_folder_, folder_scratch_);
    return true;
}

const sysutil::held_folder* CrashHandler::folder_of_dump(const wchar_t* file_name) noexcept {
    wchar_t* const slash = std::wcsrchr(dump_path_buffer_, L'\\');
    dump_name_ = slash ? slash + 1 : dump_path_buffer_;
    if (in_dump_folder(file_name)) {
        SetLastError(dump_folder_error_);
        return dump_folder_ ? &dump_folder_ : nullptr;
    }
    if (!slash) {
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    try {
        if (sysutil::open_product_folder(std::wstring(dump_path_buffer_, slash),
                                         sysutil::missing_levels::refuse, named_folder_))
            return &named_folder_;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return nullptr;
}

void CrashHandler::end_dump() noexcept {
    named_folder_.release();
    dump_in_ = nullptr;
    writer_thread_ = 0;
    busy_ = false;
    LeaveCriticalSection(&writers_lock_);
}

void CrashHandler::abandon_dump() noexcept {
    if (writer_thread_ == GetCurrentThreadId())
        end_dump();
}

void CrashHandler::notify_written() noexcept {
    listener_.dump_written(fatal_);
}

// A structured exception inside a writer unwinds it to the guard of HandleException: what the writer
// holds is released in call_finally frames, which the unwinding runs, rather than by destructors, which it
// does not.

dump_result CrashHandler::WriteDump(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                    const wchar_t* comment) noexcept {
    crash_notes notes;
    return write_in_process(pointers, GetCurrentThreadId(), file_name, comment, notes);
}

dump_result CrashHandler::WriteDumpExternal(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                            const wchar_t* comment,
                                            const wchar_t* dumper_directory) noexcept {
    crash_notes notes;
    return write_external(pointers, GetCurrentThreadId(), file_name, comment, dumper_directory, notes);
}

dump_result CrashHandler::write_in_process(EXCEPTION_POINTERS* pointers, DWORD thread_id,
                                           const wchar_t* file_name, const wchar_t* comment,
                                           crash_notes& notes) noexcept {
    dump_result result;
    if (!begin_dump(file_name, &result, notes))
        return result;
    auto writing = [&] {
        result = write_file(pointers, thread_id, comment);
        // Subscribers hear of dumps that are on disk, once each.
        if (result == dump_written)
            notify_written();
    };
    auto ending = [this] { end_dump(); };
    with_finally(writing, ending);
    return result;
}

dump_result CrashHandler::write_file(EXCEPTION_POINTERS* pointers, DWORD thread_id,
                                     const wchar_t* comment) noexcept {
    struct open_dump {
        HANDLE file;
        bool written;
        std::wstring text;
    } dump{INVALID_HANDLE_VALUE, false, {}};
    // A new file only, by its name in the held folder: never one that is there already or a link planted
    // under its name. Null descriptor (the folder's default) only when Install could not prepare one.
    dump.file =
        dump_in_->open_file(dump_name_, GENERIC_ALL, FILE_SHARE_READ, FILE_CREATE, file_descriptor_.get())
            .release();
    if (dump.file == INVALID_HANDLE_VALUE)
        return dump_file_not_created;

    dump_result result = dump_all_attempts_failed;
    auto writing = [&] {
        // The thread whose exception it is, which need not be the one writing.
        MINIDUMP_EXCEPTION_INFORMATION exception{thread_id, pointers, FALSE};
        try {
            // One allocation: the comment stream's text is the only one of this writer.
            dump.text.reserve(std::wcslen(L"Dumped by CrashHandler") + (comment ? std::wcslen(comment) : 0));
            dump.text = L"Dumped by CrashHandler";
            if (comment)
                dump.text += comment;
        } catch (...) {
            dump.text.clear();  // out of memory: the dump goes without its comment
        }
        MINIDUMP_USER_STREAM stream{CommentStreamW,
                                    static_cast<ULONG>((dump.text.size() + 1) * sizeof(wchar_t)),
                                    const_cast<wchar_t*>(dump.text.c_str())};
        MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};
        MINIDUMP_CALLBACK_INFORMATION callback{
            without_writing_thread,
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the callback's parameter carries the thread id
            reinterpret_cast<void*>(static_cast<ULONG_PTR>(GetCurrentThreadId()))};
        const bool for_another_thread = pointers && thread_id != GetCurrentThreadId();

        DWORD flags = first_attempt_flags;
        if (full_memory_dumps())
            flags |= MiniDumpWithFullMemory;
        if (handle_data())
            flags |= MiniDumpWithHandleData;
        static const wchar_t* const failures[] = {L"Failed to dump in-process on attempt #1.",
                                                  L"Failed to dump in-process on attempt #2.",
                                                  L"Failed to dump in-process on attempt #3."};
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (write_dump_(GetCurrentProcess(), GetCurrentProcessId(), dump.file,
                            static_cast<MINIDUMP_TYPE>(flags), pointers ? &exception : nullptr, &streams,
                            for_another_thread ? &callback : nullptr)) {
                OutputDebugStringW(L"Dumped successfully in-process.");
                result = dump_written;
                dump.written = true;
                break;
            }
            OutputDebugStringW(failures[attempt]);
            flags &= ~(attempt == 0 ? second_attempt_removed : third_attempt_removed);
        }
    };
    // Closed on every way out; a dump that was not written, or was cut short, does not stay.
    auto closing = [&] {
        // Deleted through its own handle: nothing is looked up by name again.
        if (!dump.written)
            sysutil::delete_on_close(dump.file);
        CloseHandle(dump.file);
        std::wstring().swap(dump.text);
    };
    with_finally(writing, closing);
    return result;
}

dump_result CrashHandler::write_external(EXCEPTION_POINTERS* pointers, DWORD thread_id,
                                         const wchar_t* file_name, const wchar_t* comment,
                                         const wchar_t* dumper_directory, crash_notes& notes) noexcept {
    dump_result result;
    if (!begin_dump(file_name, &result, notes))
        return result;
    auto writing = [&] { result = start_dumper(pointers, thread_id, comment, dumper_directory, notes); };
    auto ending = [this] { end_dump(); };
    with_finally(writing, ending);
    return result;
}

dump_result CrashHandler::start_dumper(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* comment,
                                       const wchar_t* dumper_directory, crash_notes& notes) noexcept {
    if (comment) {
        if (std::wcschr(comment, L'"'))
            comment = L"Comment contained illegal characters and was removed.";
        if (std::wcslen(comment) > comment_limit)
            comment = L"Comment exceeded maximum size and was removed.";
    }

    if (dumper_directory) {
        const std::size_t length = std::wcslen(dumper_directory);
        const bool separator = length != 0 && dumper_directory[length - 1] != L'\\';
        const std::size_t program = std::wcslen(L"Vexdump32.exe");
        if (length + (separator ? 1 : 0) + program + 1 > 261) {
            notes.add(4, "Dumper path does not fit in 260 characters, dump refused");
            return dumper_path_too_long;
        }
        std::wmemcpy(dumper_path_buffer_, dumper_directory, length);
        std::size_t at = length;
        if (separator)
            dumper_path_buffer_[at++] = L'\\';
        std::wmemcpy(dumper_path_buffer_ + at, L"Vexdump32.exe", program + 1);
    } else {
        if (dumper_path_.empty()) {
            notes.add(4, "Process dumper filename was not set");
            return dump_no_dumper;
        }
        // Install keeps only a dumper path that fits.
        std::wmemcpy(dumper_path_buffer_, dumper_path_.c_str(), dumper_path_.size() + 1);
    }
    return run_dumper(pointers, thread_id, comment, notes);
}

// Starts the dumper on the command line it expects, waits for it and gives its exit code. Called inside a
// writer (the writers' lock held).
dump_result CrashHandler::run_dumper(EXCEPTION_POINTERS* pointers, DWORD thread_id, const wchar_t* comment,
                                     crash_notes& notes) noexcept {
    const int length =
        _snwprintf(command_line_buffer_, 3072,
                   L"\"%s\" --pid %d --exception_ptr %p --thread_id %d --dump_level %d --handle_data %d "
                   L"--dump_file \"%s\" --comment \"%s\"",
                   dumper_path_buffer_, static_cast<int>(GetCurrentProcessId()), static_cast<void*>(pointers),
                   static_cast<int>(thread_id), full_memory_dumps() ? 1 : 0, handle_data() ? 1 : 0,
                   dump_path_buffer_, comment ? comment : L"");
    if (length < 0 || length >= 3072) {
        // Cannot happen with the limits above (260 + 260 + 2048 and the options); refused all the same.
        notes.add(4, "Dumper command line does not fit in 3072 characters, dump refused");
        return dumper_path_too_long;
    }

    // What is suspended already stays so if the dumper has to be ended.
    record_suspended_threads(suspended_before_dumper_);
    ZeroMemory(&dumper_startup_, sizeof dumper_startup_);
    dumper_startup_.cb = sizeof dumper_startup_;
    ZeroMemory(&dumper_process_, sizeof dumper_process_);
    // Started by its full path as the application name: nothing of the command line is searched for.
    if (!CreateProcessW(dumper_path_buffer_, command_line_buffer_, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &dumper_startup_, &dumper_process_)) {
        const DWORD code = GetLastError();
        notes.add(4, L"Failed to start process dumper at '%s' due to error: %d", dumper_path_buffer_,
                  static_cast<int>(code));
        return dump_dumper_not_started;
    }

    dump_result result = dump_dumper_not_started;
    auto waiting = [&] { result = wait_for_dumper(notes); };
    auto closing = [this] {
        CloseHandle(dumper_process_.hThread);
        CloseHandle(dumper_process_.hProcess);
    };
    with_finally(waiting, closing);
    return result;
}

dump_result CrashHandler::wait_for_dumper(crash_notes& notes) noexcept {
    const HANDLE process = dumper_process_.hProcess;
    // Bounded: a dumper that hangs is ended, so that the crashing process can go on.
    dump_result result;
    bool ended = false;
    bool no_exit_code = false;
    DWORD exit_code_error = 0;
    if (WaitForSingleObject(process, dumper_timeout_ms_) != WAIT_OBJECT_0) {
        TerminateProcess(process, dumper_timed_out);
        WaitForSingleObject(process, 5000);

        dump_in_->remove(dump_name_);
        result = dumper_timed_out;
        ended = true;
    } else {
        DWORD exit_code = 0;
        if (GetExitCodeProcess(process, &exit_code)) {
            result = exit_code;
        } else {
            exit_code_error = GetLastError();
            no_exit_code = true;
            result = dump_dumper_not_started;
        }
    }
    // A dumper ended, or one that died, in the middle of a dump may leave this process's threads
    // suspended: a process that goes on after a caught fatal would hang.
    if (result != dump_written)
        resume_left_suspended(suspended_before_dumper_);
    // Only now: a thread the dumper held may have held the log's locks.
    if (ended)
        notes.add(4, "Process dumper did not end within %u ms and was ended",
                  static_cast<int>(dumper_timeout_ms_));
    else if (no_exit_code)
        notes.add(4, "Failed to get exit code from dumper process, error: %d",
                  static_cast<int>(exit_code_error));
    // Only a dump on disk is told: a dumper that failed may have removed its file, and the in-process
    // writer that follows tells its own.
    if (result == dump_written &&
        dump_in_->open_file(dump_name_, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN))
        notify_written();
    return result;
}

}  // namespace ksn::crashguard
