// The dump engine inside a crash: the decision whether an exception is dumped and by which writer, on the
// crash-handling thread the crashed one hands its exception to.
#include "crashguard/crash_handler.h"

#include "crashguard/fatal_throw.h"
#include "crashguard/full_dump_rule.h"
#include "crashguard/seh_frame.h"
#include "crashguard/throw_info.h"
#include "framework/log_activity.h"

#include <cstring>

namespace ksn::crashguard {

namespace {

// The context of the last exception HandleException let through, for the whole process.
CONTEXT last_dumped_context;

// A dumper that hangs is ended after its bound, and waited for up to 5 s more; the in-process writer and
// the signals then get a minute; the lines for the log are written within 10 s (each waits at most 1 s
// for the log's lock).
constexpr DWORD dumper_end_ms = 5000;
constexpr DWORD resume_grace_ms = 2000;
constexpr DWORD in_process_ms = 60000;
constexpr DWORD log_lines_ms = 10000;

// What identifies a thrown fatal in its record; 0 for any other exception, or a record that cannot be
// read (a caller's).
struct thrown_fatal {
    bool announced = false;  // raised when it was thrown
    bool uncaught = false;   // raised again because nobody caught it
    ULONG_PTR object = 0;
};

thrown_fatal thrown_fatal_of(const EXCEPTION_POINTERS* pointers) noexcept {
    thrown_fatal thrown;
    auto read = [&] {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        thrown.announced = is_announcement(record);
        thrown.uncaught = is_uncaught_fatal(record);
        if (thrown.announced || thrown.uncaught)
            thrown.object = record.ExceptionInformation[parameter_object];
    };
    if (!pointers->ExceptionRecord || !guarded(read))
        return {};
    return thrown;
}

}  // namespace

// Nothing is drawn per dump: the random value dates from construction, so only a changed fraction
// alters the inputs. The cast makes values from 0x80000000 upwards negative.
bool CrashHandler::full_memory_dumps() const noexcept {
    return full_memory_dump(static_cast<std::int32_t>(process_random_), full_dump_fraction_);
}

bool CrashHandler::handle_data() const noexcept {
    // The low byte of the low word is the major Windows version. On 5.1 under a service account
    // both tests fail and handle data is left out; from version 6 on the account no longer
    // matters.
    return LOBYTE(LOWORD(GetVersion())) > 5 || !service_account_;
}

void CrashHandler::fault_if(crash_time_fault where) const noexcept {
    if (crash_time_fault_ != where || where == crash_time_fault::none)
        return;
    volatile std::uintptr_t zero = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr,clang-analyzer-core.NullDereference): the fault asked for
    *reinterpret_cast<volatile char*>(zero) = 0;
}

crash_wait_bounds CrashHandler::wait_bounds() const noexcept {
    return {dumper_timeout_ms_ + resume_grace_ms, dumper_timeout_ms_ + dumper_end_ms + in_process_ms,
            log_lines_ms};
}

dump_result CrashHandler::HandleException(EXCEPTION_POINTERS* pointers, bool counted,
                                          const wchar_t* comment) noexcept {
    crash_request asked;
    asked.pointers = pointers;
    asked.thread_id = GetCurrentThreadId();
    asked.counted = counted;
    asked.comment = comment;
    request(asked);
    return asked.result;
}

bool CrashHandler::HandleUnhandledCrash(EXCEPTION_POINTERS* pointers) noexcept {
    crash_request asked;
    asked.kind = request_kind::unhandled_crash;
    asked.pointers = pointers;
    asked.thread_id = GetCurrentThreadId();
    request(asked);
    return asked.end_process;
}

void CrashHandler::WriteCrashTimeLine(int level, const char* line) noexcept {
    crash_request asked;
    asked.kind = request_kind::log_line;
    asked.thread_id = GetCurrentThreadId();
    asked.level = level;
    asked.line = line;
    request(asked);
}

void CrashHandler::request(crash_request& asked) noexcept {
    asked.log_held = log::writing_on_this_thread();
    if (!crash_thread_.serving() || crash_thread_.on_this_thread()) {
        serve(asked, false);
        return;
    }
    if (crash_thread_.hand_over(asked, wait_bounds()))
        return;
    // No answer: nothing is known to be written. Whether a service ends was known before the crash.
    asked.result = 1;
    asked.end_process = service_account_;
}

void CrashHandler::serve_handed_over(void* handler, crash_request& asked) noexcept {
    static_cast<CrashHandler*>(handler)->serve(asked, true);
}

void CrashHandler::serve(crash_request& asked, bool deferred) noexcept {
    crash_notes notes = deferred ? crash_notes(crash_lines_) : crash_notes();
    if (asked.log_held)
        notes.mute();
    auto work = [&] {
        if (asked.kind == request_kind::log_line) {
            notes.add(asked.level, asked.line);
            return;
        }
        asked.result = handle_exception(asked, notes);
        if (asked.kind == request_kind::unhandled_crash) {
            asked.end_process = service_account_;
            if (GetSystemMetrics(SM_SHUTTINGDOWN)) {
                notes.add(1, "Saved a crash when system is shutting down.");
                asked.end_process = true;
            }
        }
        fault_if(crash_time_fault::on_handling_thread);
    };
    // A fault here must not end the thread that every later crash needs, nor reach the filter as a
    // crash of its own: the request ends as if its writers had faulted.
    if (!guarded(work)) {
        abandon_dump();
        asked.result = 1;
        if (asked.kind == request_kind::unhandled_crash)
            asked.end_process = service_account_;
    }
    if (deferred) {
        crash_thread_.dumped();
        // The log allocates: after a crash that broke the heap it may fault too, and loses its lines.
        auto writing = [&] { notes.flush(); };
        guarded(writing);
    }
}

bool CrashHandler::already_dumped(const crash_request& asked) noexcept {
    const thrown_fatal thrown = thrown_fatal_of(asked.pointers);
    // Two threads reporting at once must not both pass with the same context, nor tear the copy.
    EnterCriticalSection(&context_lock_);
    bool same = std::memcmp(asked.pointers->ContextRecord, &last_dumped_context, sizeof(CONTEXT)) == 0;
    // A fatal nobody caught is raised anew: the same exception when its thread threw it last.
    if (thrown.uncaught && last_throw_thread_ == asked.thread_id && last_throw_object_ == thrown.object)
        same = true;
    if (!same) {
        std::memcpy(&last_dumped_context, asked.pointers->ContextRecord, sizeof(CONTEXT));
        last_throw_thread_ = thrown.announced ? asked.thread_id : 0;
        last_throw_object_ = thrown.announced ? thrown.object : 0;
    }
    LeaveCriticalSection(&context_lock_);
    return same;
}

dump_result CrashHandler::handle_exception(const crash_request& asked, crash_notes& notes) noexcept {
    if (!installed_) {
        notes.add(4, "CrashHandler not installed.");
        return 2;
    }
    EXCEPTION_POINTERS* const pointers = asked.pointers;
    if (asked.counted && dump_budget_.fetch_sub(1) <= 0) {
        // A later throw on this thread may reuse the object's memory: the fatal let through before is no
        // longer the one that may come back uncaught.
        if (pointers && thrown_fatal_of(pointers).announced) {
            EnterCriticalSection(&context_lock_);
            if (last_throw_thread_ == asked.thread_id) {
                last_throw_thread_ = 0;
                last_throw_object_ = 0;
            }
            LeaveCriticalSection(&context_lock_);
        }
        notes.add(2, "CrashHandler dump limit reached.");
        return dump_busy;
    }
    if (pointers && pointers->ContextRecord && already_dumped(asked)) {
        notes.add(2, "Exception was already dumped, ignoring...");
        return dump_busy;
    }
    dump_result result = 0;
    auto dump = [&] {
        const dump_result external =
            write_external(pointers, asked.thread_id, nullptr, asked.comment, nullptr, notes);
        if (external != 0) {
            notes.add(5, "Minidump generation failed with error: %d", static_cast<int>(external));
            result = write_in_process(pointers, asked.thread_id, nullptr, asked.comment, notes);
            return;
        }
        const DWORD code =
            pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
        notes.add(2, "Minidump created successfully. Exception code is: %x", static_cast<int>(code));
        result = 0;
    };
    if (!guarded(dump)) {
        abandon_dump();
        notes.add(5, "Failed to write minidump, SEH exception encountered");
        return 1;
    }
    return result;
}

}  // namespace ksn::crashguard
