// The two dump writers: in process through dbghelp, and through the external dumper program. Paths and
// the command line are built in the handler's fixed buffers; nothing is allocated for them.
#include "crashguard/crash_handler.h"

#include "framework/log.h"

#include <shlobj.h>

#include <cwchar>
#include <string>

namespace ksn::crashguard {

namespace {

constexpr const char* facility = "crashguard";
constexpr DWORD first_attempt_flags = MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory |
                                      MiniDumpWithProcessThreadData | MiniDumpWithFullMemoryInfo |
                                      MiniDumpWithThreadInfo | MiniDumpWithTokenInformation |
                                      MiniDumpWithModuleHeaders;  // 0xC1960
constexpr DWORD second_attempt_removed = 0xC1800;
constexpr DWORD third_attempt_removed = 0x162;
constexpr std::size_t path_limit = 260;  // characters, terminator included
constexpr std::size_t comment_limit = 2048;

// Appends `part` to the path in `buffer` (260 characters with the terminator) with one separating
// backslash, as PathAppendW does for these paths; false, leaving the buffer alone, when the result would
// not fit. Done here rather than by shlwapi, which a crash would otherwise have to load.
bool append_path(wchar_t* buffer, const wchar_t* part) noexcept {
    const std::size_t length = std::wcslen(buffer);
    if (length != 0) {
        while (*part == L'\\')
            ++part;
    }
    const bool separator = length != 0 && buffer[length - 1] != L'\\';
    const std::size_t added = std::wcslen(part);
    if (length + (separator ? 1 : 0) + added + 1 > path_limit)
        return false;
    if (separator)
        buffer[length] = L'\\';
    std::wmemcpy(buffer + length + (separator ? 1 : 0), part, added + 1);
    return true;
}

}  // namespace

bool CrashHandler::begin_dump(const wchar_t* file_name, dump_result* refusal) noexcept {
    EnterCriticalSection(&writers_lock_);
    if (busy_.exchange(true)) {
        log::write(4, facility, "Attempted to WriteDump while another operation is already in progress");
        LeaveCriticalSection(&writers_lock_);
        *refusal = dump_busy;
        return false;
    }
    writer_thread_ = GetCurrentThreadId();
    if (dump_directory_.empty())
        log::write(4, facility, "Attempted to dump without setting dump directory. Root will be used...");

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
        log::write(4, facility, "Dump path does not fit in %d characters, dump refused",
                   static_cast<int>(path_limit));
        end_dump();
        *refusal = dump_path_too_long;
        return false;
    }
    // Made only when missing: the shell is loaded on first use, which a crash should not have to do.
    if (GetFileAttributesW(dump_directory_.c_str()) == INVALID_FILE_ATTRIBUTES)
        SHCreateDirectory(nullptr, dump_directory_.c_str());
    return true;
}

void CrashHandler::end_dump() noexcept {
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

dump_result CrashHandler::WriteDump(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                    const wchar_t* comment) noexcept {
    dump_result result;
    if (!begin_dump(file_name, &result))
        return result;

    sysutil::unique_file_handle file(
        CreateFileW(dump_path_buffer_, GENERIC_ALL, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) {
        result = dump_file_not_created;
    } else {
        MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), pointers, FALSE};
        std::wstring text;
        try {
            // One allocation: the comment stream's text is the only one of this writer.
            text.reserve(std::wcslen(L"Dumped by CrashHandler") + (comment ? std::wcslen(comment) : 0));
            text = L"Dumped by CrashHandler";
            if (comment)
                text += comment;
        } catch (...) {
            text.clear();  // out of memory: the dump goes without its comment
        }
        MINIDUMP_USER_STREAM stream{CommentStreamW, static_cast<ULONG>((text.size() + 1) * sizeof(wchar_t)),
                                    const_cast<wchar_t*>(text.c_str())};
        MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};

        DWORD flags = first_attempt_flags;
        if (full_memory_dumps())
            flags |= MiniDumpWithFullMemory;
        if (handle_data())
            flags |= MiniDumpWithHandleData;
        result = dump_all_attempts_failed;
        static const wchar_t* const failures[] = {L"Failed to dump in-process on attempt #1.",
                                                  L"Failed to dump in-process on attempt #2.",
                                                  L"Failed to dump in-process on attempt #3."};
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (write_dump_(GetCurrentProcess(), GetCurrentProcessId(), file.get(),
                            static_cast<MINIDUMP_TYPE>(flags), pointers ? &exception : nullptr, &streams,
                            nullptr)) {
                OutputDebugStringW(L"Dumped successfully in-process.");
                result = dump_written;
                break;
            }
            OutputDebugStringW(failures[attempt]);
            flags &= ~(attempt == 0 ? second_attempt_removed : third_attempt_removed);
        }
        file.reset();
        if (result != dump_written)
            DeleteFileW(dump_path_buffer_);
    }
    notify_written();
    end_dump();
    return result;
}

dump_result CrashHandler::WriteDumpExternal(EXCEPTION_POINTERS* pointers, const wchar_t* file_name,
                                            const wchar_t* comment,
                                            const wchar_t* dumper_directory) noexcept {
    dump_result result;
    if (!begin_dump(file_name, &result))
        return result;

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
            log::write(4, facility, "Dumper path does not fit in 260 characters, dump refused");
            end_dump();
            return dumper_path_too_long;
        }
        std::wmemcpy(dumper_path_buffer_, dumper_directory, length);
        std::size_t at = length;
        if (separator)
            dumper_path_buffer_[at++] = L'\\';
        std::wmemcpy(dumper_path_buffer_ + at, L"Vexdump32.exe", program + 1);
    } else {
        if (dumper_path_.empty()) {
            log::write(4, facility, "Process dumper filename was not set");
            end_dump();
            return dump_no_dumper;
        }
        // Install keeps only a dumper path that fits.
        std::wmemcpy(dumper_path_buffer_, dumper_path_.c_str(), dumper_path_.size() + 1);
    }

    result = run_dumper(pointers, comment);
    end_dump();
    return result;
}

// Starts the dumper on the command line it expects, waits for it and gives its exit code. Called inside a
// writer (the writers' lock held).
dump_result CrashHandler::run_dumper(EXCEPTION_POINTERS* pointers, const wchar_t* comment) noexcept {
    const int length =
        _snwprintf(command_line_buffer_, 3072,
                   L"\"%s\" --pid %d --exception_ptr %p --thread_id %d --dump_level %d --handle_data %d "
                   L"--dump_file \"%s\" --comment \"%s\"",
                   dumper_path_buffer_, static_cast<int>(GetCurrentProcessId()), static_cast<void*>(pointers),
                   static_cast<int>(GetCurrentThreadId()), full_memory_dumps() ? 1 : 0, handle_data() ? 1 : 0,
                   dump_path_buffer_, comment ? comment : L"");
    if (length < 0 || length >= 3072) {
        // Cannot happen with the limits above (260 + 260 + 2048 and the options); refused all the same.
        log::write(4, facility, "Dumper command line does not fit in 3072 characters, dump refused");
        return dumper_path_too_long;
    }

    ZeroMemory(&dumper_startup_, sizeof dumper_startup_);
    dumper_startup_.cb = sizeof dumper_startup_;
    ZeroMemory(&dumper_process_, sizeof dumper_process_);
    if (!CreateProcessW(dumper_path_buffer_, command_line_buffer_, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &dumper_startup_, &dumper_process_)) {
        const DWORD code = GetLastError();
        log::write(4, facility, L"Failed to start process dumper at '%s' due to error: %d",
                   dumper_path_buffer_, static_cast<int>(code));
        return dump_dumper_not_started;
    }
    sysutil::unique_handle process(dumper_process_.hProcess);
    sysutil::unique_handle thread(dumper_process_.hThread);

    // Bounded: a dumper that hangs is ended, so that the crashing process can go on.
    dump_result result;
    if (WaitForSingleObject(process.get(), dumper_timeout_ms_) != WAIT_OBJECT_0) {
        log::write(4, facility, "Process dumper did not end within %u ms and was ended",
                   static_cast<unsigned>(dumper_timeout_ms_));
        TerminateProcess(process.get(), dumper_timed_out);
        WaitForSingleObject(process.get(), 5000);
        DeleteFileW(dump_path_buffer_);
        result = dumper_timed_out;
    } else {
        DWORD exit_code = 0;
        if (GetExitCodeProcess(process.get(), &exit_code)) {
            result = exit_code;
        } else {
            log::write(4, facility, "Failed to get exit code from dumper process, error: %d",
                       static_cast<int>(GetLastError()));
            result = dump_dumper_not_started;
        }
    }
    notify_written();
    return result;
}

}  // namespace ksn::crashguard
