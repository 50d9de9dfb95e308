#include "framework/log_activity.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace ksn::log {

namespace {

// Made by the first write, never on a crashed thread; until then no thread is inside a write.
constinit std::atomic<DWORD> marks{TLS_OUT_OF_INDEXES};

DWORD marks_slot() noexcept {
    DWORD slot = marks.load();
    if (slot != TLS_OUT_OF_INDEXES)
        return slot;
    const DWORD made = TlsAlloc();
    if (made == TLS_OUT_OF_INDEXES)
        return made;
    if (!marks.compare_exchange_strong(slot, made)) {
        TlsFree(made);  // another thread made it first
        return slot;
    }
    return made;
}

// The slot calls set the thread's last error; a write must leave the caller's.
struct last_error_kept {
    DWORD code = GetLastError();
    ~last_error_kept() { SetLastError(code); }
};

}  // namespace

bool writing_on_this_thread() noexcept {
    const DWORD slot = marks.load();
    return slot != TLS_OUT_OF_INDEXES && TlsGetValue(slot) != nullptr;
}

write_mark::write_mark() noexcept : slot_(TLS_OUT_OF_INDEXES), previous_(nullptr) {
    const last_error_kept kept;
    slot_ = marks_slot();
    if (slot_ == TLS_OUT_OF_INDEXES)
        return;
    previous_ = TlsGetValue(slot_);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the slot holds a count of nested writes
    TlsSetValue(slot_, reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(previous_) + 1));
}

write_mark::~write_mark() {
    if (slot_ == TLS_OUT_OF_INDEXES)
        return;
    const last_error_kept kept;
    TlsSetValue(slot_, previous_);
}

}  // namespace ksn::log
