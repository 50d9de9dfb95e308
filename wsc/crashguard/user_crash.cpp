#include "crashguard/user_crash.h"

#include "framework/log.h"

#include <cstdint>

namespace ksn::crashguard {

namespace {

DWORD WINAPI crash_thread(void* delay) {
    const auto milliseconds = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(delay));
    log::write(3, "crashguard", "User-initiated crash in %d ms", static_cast<int>(milliseconds));
    Sleep(milliseconds);
    crash_now();
}

}  // namespace

void crash_now() noexcept {
    log::write(3, "crashguard", "User-initiated crash commencing");
    // Through a volatile address, so that the compiler cannot prove the write undefined and drop it: the
    // access violation is the point.
    volatile std::uintptr_t zero = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr,clang-analyzer-core.NullDereference): the crash asked for
    *reinterpret_cast<volatile char*>(zero) = 0;
    __builtin_trap();
}

HANDLE crash_later(std::uint32_t delay_ms) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the thread's parameter carries the delay
    return CreateThread(nullptr, 0, crash_thread, reinterpret_cast<void*>(static_cast<ULONG_PTR>(delay_ms)),
                        0, nullptr);
}

}  // namespace ksn::crashguard
