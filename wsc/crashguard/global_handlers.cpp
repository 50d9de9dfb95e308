#include "crashguard/global_handlers.h"

#include "crashguard/crash_guard_instance.h"
#include "crashguard/crash_handler.h"
#include "crashguard/fatal_throw.h"
#include "crashguard/process_hooks.h"
#include "crashguard/seh_frame.h"
#include "crashguard/throw_info.h"
#include "crashguard/uncaught_exception.h"
#include "framework/log.h"

#include <atomic>
#include <cstring>

namespace ksn::crashguard {

namespace {

constexpr const char* facility = "crashguard";
// Stands in for a stdcall function with one 4-byte argument: it returns null and pops the
// argument, so callers keep a balanced stack. Five bytes of code and three of padding make up the
// 8 that write_code copies.
constexpr unsigned char no_op_code[8] = {0x31, 0xC0, 0xC2, 0x04,
                                         0x00, 0x90, 0x90, 0x90};  // xor eax,eax; ret 4

void* system_filter_setter() noexcept {
    return reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetUnhandledExceptionFilter"));
}

// Writes 8 code bytes, keeping the page protection; false when the bytes could not be made writable.
bool write_code(void* target, const void* bytes) noexcept {
    DWORD old_protection = 0;
    if (!VirtualProtect(target, 8, PAGE_EXECUTE_READWRITE, &old_protection))
        return false;
    std::memcpy(target, bytes, 8);
    // VirtualProtect fails without a place for the old protection, so the variable is used again.
    VirtualProtect(target, 8, old_protection, &old_protection);
    // Without the flush the processor could still run the old instructions.
    FlushInstructionCache(GetCurrentProcess(), target, 8);
    return true;
}

// Resolves a throw-record pointer: absolute, or an offset from the image base.
template <class T>
const T* resolve(std::uint32_t value, ULONG_PTR image_base) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the throw records give addresses as integers
    return reinterpret_cast<const T*>(static_cast<ULONG_PTR>(value) + image_base);
}

bool fatal_record(const EXCEPTION_RECORD& record) noexcept {
    if (record.ExceptionCode != cpp_exception_code || record.NumberParameters < 3)
        return false;
    // A fourth parameter, when there is one, is the image base that the record's offsets count
    // from; with three, the pointers are absolute.
    const ULONG_PTR base =
        record.NumberParameters >= 4 ? record.ExceptionInformation[parameter_image_base] : 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the exception's parameters carry addresses as integers
    const auto* info = reinterpret_cast<const throw_info*>(record.ExceptionInformation[parameter_throw_info]);
    if (!info || !info->catchable_types)
        return false;
    const auto* types = resolve<catchable_type_array>(info->catchable_types, base);
    if (types->count < 1 || !types->types[0])
        return false;
    // Only the first entry is compared, so a type that lists `fatal` further down, as a base, does
    // not count.
    const auto* thrown = resolve<catchable_type>(types->types[0], base);
    if (!thrown->type)
        return false;
    const auto* descriptor = resolve<type_descriptor>(thrown->type, base);
    // The type's name as one runtime stores it, undecorated, or as the other does, decorated.
    return std::strcmp(descriptor->name, "class ksn::exceptions::fatal") == 0 ||
           std::strcmp(descriptor->name, ".?AVfatal@exceptions@ksn@@") == 0;
}

}  // namespace

bool IsFatalException(const EXCEPTION_POINTERS* pointers) noexcept {
    if (!pointers || !pointers->ExceptionRecord)
        return false;
    // A record of another runtime may point anywhere: a fault while reading it means "not ours".
    bool fatal = false;
    auto read = [&] { fatal = fatal_record(*pointers->ExceptionRecord); };
    return guarded(read) && fatal;
}

bool CrashHandler::InstallGlobalHandler(std::uint32_t handler_flags) noexcept {
    // Kept for HandleKernel32RelocBug, which declines every fault when the export is not found and
    // this is null.
    ctrl_routine_ = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine"));
    bool result = true;
    // Setting the filter a second time would give back TopLevelFilter itself as the previous one,
    // and the real previous filter would be lost to uninstallation.
    if (global_installed_) {
        log::write(4, facility, "Call to InstallGlobalHandler while being already installed.");
        log::write(4, facility, "Failed to install global crashhandler.");
        result = false;
    } else {
        // Has to come before the patch below, after which a call to SetUnhandledExceptionFilter
        // changes nothing.
        previous_filter_ = SetUnhandledExceptionFilter(TopLevelFilter);
        previous_terminate_ = std::set_terminate(terminate_with_structured_exception);
        global_installed_ = true;
        if (handler_flags & protect_filter) {
            void* setter = system_filter_setter();
            DWORD saved[2];
            if (setter) {
                std::memcpy(saved, setter, 8);
                if (write_code(setter, no_op_code)) {
                    // Stored only once the patch is in place: non-zero saved code tells
                    // UninstallGlobalHandler that there is something to restore.
                    saved_code_[0] = saved[0];
                    saved_code_[1] = saved[1];
                }
            }
        }
        log::write(1, facility, "CrashGuard global exception handler installed");
    }
    if (handler_flags & vectored_handler) {
        // The 0 puts the handler at the end of the chain, after the vectored handlers registered
        // so far.
        vectored_handle_ = AddVectoredExceptionHandler(0, VectoredHandler);
        if (!vectored_handle_) {
            log::write(4, facility, "Failed to install vectored handler.");
            result = false;
        }
    }
    // Keeps system error boxes from holding up a failing process until somebody answers them.
    if (handler_flags & set_error_mode)
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return result;
}

bool CrashHandler::UninstallGlobalHandler() noexcept {
    if (!global_installed_) {
        log::write(4, facility, "Call to UninstallGlobalHandler without being installed first");
        return false;
    }
    // The original code goes back first, since the patched function would ignore the call that
    // restores the previous filter.
    if (saved_code_[0] || saved_code_[1]) {
        // Restored when the bytes can be made writable; either way nothing is kept to restore.
        if (void* setter = system_filter_setter())
            write_code(setter, saved_code_);
        saved_code_[0] = saved_code_[1] = 0;
    }
    SetUnhandledExceptionFilter(previous_filter_);
    previous_filter_ = nullptr;
    std::set_terminate(previous_terminate_);
    previous_terminate_ = nullptr;
    global_installed_ = false;
    log::write(1, facility, "CrashGuard global exception handler uninstalled");
    return true;
}

bool CrashHandler::HandleKernel32RelocBug(EXCEPTION_POINTERS* pointers) noexcept {
    if (!ctrl_routine_)
        return false;
    const auto routine = reinterpret_cast<ULONG_PTR>(ctrl_routine_);
    const auto faulting = reinterpret_cast<ULONG_PTR>(pointers->ExceptionRecord->ExceptionAddress);
    if ((routine & 0xFFFF) != (faulting & 0xFFFF) ||
        pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return false;
    DWORD argument = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the saved stack pointer is an integer register
    auto read = [&] { argument = *reinterpret_cast<const DWORD*>(pointers->ContextRecord->Esp + 4); };
    if (!guarded(read)) {
        WriteCrashTimeLine(
            4, "Error: access violated when intercepting stack addresses in HandleKernel32RelocBug");
        return false;
    }
    if (argument < 0x80000000u || argument > 0x80000008u)
        return false;
    WriteCrashTimeLine(3, "Warning: Relocated kernel32 detected.");
    pointers->ContextRecord->Eip = static_cast<DWORD>(routine);
    return true;
}

LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* pointers) {
    process_hooks* const hooks = live_hooks();
    if (!hooks)
        return EXCEPTION_CONTINUE_SEARCH;
    struct section {
        CRITICAL_SECTION& lock;
        explicit section(CRITICAL_SECTION& held) : lock(held) { EnterCriticalSection(&lock); }
        ~section() { LeaveCriticalSection(&lock); }
    } held(hooks->filter_lock);
    CrashHandler* handler = existing_crash_handler();
    if (!handler)
        return EXCEPTION_CONTINUE_SEARCH;
    if (handler->HandleKernel32RelocBug(pointers))
        return EXCEPTION_CONTINUE_EXECUTION;
    if (hooks->crashed.exchange(true))
        return EXCEPTION_CONTINUE_SEARCH;
    const UINT code = pointers->ExceptionRecord->ExceptionCode;
    bool end_now = false;
    auto handle = [&] {
        handler->set_fatal_mark();
        end_now = handler->HandleUnhandledCrash(pointers);
        handler->fault_if(CrashHandler::crash_time_fault::in_filter);
    };
    // A fault of the filter's own would reach the system as a crash of its own, with its own code: the
    // process ends as the first crash would have ended it, and nothing is dumped again.
    if (!guarded(handle))
        end_now = true;
    // The system's own handling of a crash runs on the crashed thread's stack, which an overflow has used
    // up: it would overflow again and end only that thread (Wine), the process going on.
    if (end_now || code == STATUS_STACK_OVERFLOW)
        TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI VectoredHandler(EXCEPTION_POINTERS* pointers) {
    // The exception may have struck while the direction flag was set, and compiled code relies on
    // it being clear.
    asm volatile("cld");
    process_hooks* const hooks = live_hooks();
    if (!hooks)
        return EXCEPTION_CONTINUE_SEARCH;
    const DWORD slot = hooks->inside_vectored_handler;
    if (slot != TLS_OUT_OF_INDEXES) {
        // An exception raised on this thread while the handler is at work, such as a fault in
        // reading a throw record, is passed on instead of being handled again inside itself.
        if (TlsGetValue(slot))
            return EXCEPTION_CONTINUE_SEARCH;
        TlsSetValue(slot, reinterpret_cast<void*>(1));
    }
    // A fatal nobody caught was dumped here when it was thrown; the filter dumps it as a crash.
    if (CrashHandler* handler = existing_crash_handler();
        handler && IsFatalException(pointers) && !is_uncaught_fatal(*pointers->ExceptionRecord))
        handler->HandleException(pointers, true, L"Cause: VectoredExceptionHandler");
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, nullptr);
    // The handler only observes: a caught `fatal` still reaches its catch, and an announced one is
    // resumed by the frame in announce_throw.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace ksn::crashguard
