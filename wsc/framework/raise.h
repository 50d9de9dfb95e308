#pragma once
// Call-and-raise helpers: one statement per checked call. The code is read first thing, before anything
// else can overwrite the thread's last-error value, so pass only plain values (pointers, numbers, c_str())
// as message arguments; never arguments whose evaluation calls the system.
// The helpers are always inlined, so the exception's raise site stays in the calling function.

#include "framework/exceptions.h"

#include <windows.h>

#include <cstdint>

namespace ksn::exceptions {

// Raises `error` with GetLastError as its code.
template <class Format, class... Args>
[[noreturn, gnu::always_inline]] inline void raise_last_error(Format format, Args... args) {
    const DWORD code = GetLastError();
    throw error(static_cast<std::int32_t>(code), format, args...);
}

// Gives `result` back when it is true (non-zero, non-null); otherwise raises `error` with GetLastError.
// For calls that fail with FALSE or a null handle, not for INVALID_HANDLE_VALUE.
template <class T, class Format, class... Args>
[[gnu::always_inline]] inline T check_last_error(T result, Format format, Args... args) {
    if (!result) {
        const DWORD code = GetLastError();
        throw error(static_cast<std::int32_t>(code), format, args...);
    }
    return result;
}

// Raises `error` with the HRESULT as its code when it is a failure; gives it back otherwise.
template <class Format, class... Args>
[[gnu::always_inline]] inline HRESULT check_hresult(HRESULT hr, Format format, Args... args) {
    if (FAILED(hr))
        throw error(static_cast<std::int32_t>(hr), format, args...);
    return hr;
}

// Raises `error` with a status returned by a call (a Win32 error code, an NTSTATUS, an outside
// library's status) when it is not zero.
template <class Format, class... Args>
[[gnu::always_inline]] inline void check_status(std::int32_t status, Format format, Args... args) {
    if (status != 0)
        throw error(status, format, args...);
}

}  // namespace ksn::exceptions
