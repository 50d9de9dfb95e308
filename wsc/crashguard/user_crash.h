#pragma once
// Crashes at a caller's request, so that the whole crash chain runs on a real crash.

#include <windows.h>

#include <cstdint>

namespace ksn::crashguard {

// Logs "User-initiated crash commencing" and writes to address 0.
[[noreturn]] void crash_now() noexcept;

// A new thread that crashes the same way after `delay_ms`; its handle (the caller's), or null.
HANDLE crash_later(std::uint32_t delay_ms) noexcept;

}  // namespace ksn::crashguard
