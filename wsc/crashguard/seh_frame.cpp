#include "crashguard/seh_frame.h"

namespace ksn::crashguard {

namespace {

struct registration {
    registration* next;
    void* handler;
};

registration* current_registration() noexcept {
    registration* frame;
    asm volatile("movl %%fs:0, %0" : "=r"(frame));
    return frame;
}

void set_current_registration(registration* frame) noexcept {
    asm volatile("movl %0, %%fs:0" : : "r"(frame) : "memory");
}

constexpr DWORD unwinding = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;

// RtlUnwind(frame, null, record, null): calls the handlers of the frames above `frame` to unwind and
// unlinks them. On x86 it is not known to keep ebx, esi and edi, so they are kept around the call.
void unwind_to(void* frame, EXCEPTION_RECORD* record) noexcept {
    void(WINAPI* const unwind)(PVOID, PVOID, PEXCEPTION_RECORD, PVOID) = &RtlUnwind;
    asm volatile(
        "pushl %%ebx\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "pushl $0\n\t"
        "pushl %1\n\t"
        "pushl $0\n\t"
        "pushl %0\n\t"
        "call *%2\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebx"
        :
        : "r"(frame), "r"(record), "r"(unwind)
        : "eax", "ecx", "edx", "memory", "cc");
}

// The guard's frame: the registration first, as the system sees it, then where to go back to.
struct guard_frame {
    registration record;
    void* resume[5];
    DWORD code;
};

// Frame handlers are called with the C calling convention; the system restores the stack either way.
extern "C" EXCEPTION_DISPOSITION __cdecl guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                       void*) {
    if (record->ExceptionFlags & unwinding)
        return ExceptionContinueSearch;
    auto* guard = static_cast<guard_frame*>(frame);
    guard->code = record->ExceptionCode;
    // Every frame between the fault and this one ends first: the system's termination handlers release
    // what they hold, ours close and delete what they made.
    unwind_to(&guard->record, record);
    __builtin_longjmp(guard->resume, 1);
}

struct finally_frame {
    registration record;
    void (*finally)(void*);
    void* context;
};

extern "C" EXCEPTION_DISPOSITION __cdecl finally_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                         void*) {
    if (record->ExceptionFlags & unwinding) {
        auto* self = static_cast<finally_frame*>(frame);
        self->finally(self->context);
    }
    return ExceptionContinueSearch;
}

struct continuing_frame {
    registration record;
    bool (*handles)(const EXCEPTION_RECORD&);
};

extern "C" EXCEPTION_DISPOSITION __cdecl continuing_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                            void*) {
    if (record->ExceptionFlags & (unwinding | EXCEPTION_NONCONTINUABLE))
        return ExceptionContinueSearch;
    return static_cast<continuing_frame*>(frame)->handles(*record) ? ExceptionContinueExecution
                                                                   : ExceptionContinueSearch;
}

}  // namespace

[[gnu::noinline]] bool call_guarded(void (*work)(void*), void* context, DWORD* code) noexcept {
    volatile guard_frame frame{};
    frame.record.next = current_registration();
    frame.record.handler = reinterpret_cast<void*>(&guard_handler);
    if (__builtin_setjmp(const_cast<void**>(frame.resume))) {
        // Back from the handler: drop the frames the dispatcher pushed on the way, and ours.
        set_current_registration(frame.record.next);
        if (code)
            *code = frame.code;
        return false;
    }
    set_current_registration(const_cast<registration*>(&frame.record));
    work(context);
    set_current_registration(frame.record.next);
    return true;
}

[[gnu::noinline]] void call_finally(void (*work)(void*), void (*finally)(void*), void* context) noexcept {
    volatile finally_frame frame{};
    frame.record.next = current_registration();
    frame.record.handler = reinterpret_cast<void*>(&finally_handler);
    frame.finally = finally;
    frame.context = context;
    set_current_registration(const_cast<registration*>(&frame.record));
    work(context);
    set_current_registration(frame.record.next);
    finally(context);
}

[[gnu::noinline]] void call_continuing(void (*work)(void*), void* context,
                                       bool (*handles)(const EXCEPTION_RECORD&)) noexcept {
    volatile continuing_frame frame{};
    frame.record.next = current_registration();
    frame.record.handler = reinterpret_cast<void*>(&continuing_handler);
    frame.handles = handles;
    set_current_registration(const_cast<registration*>(&frame.record));
    work(context);
    set_current_registration(frame.record.next);
}

}  // namespace ksn::crashguard
