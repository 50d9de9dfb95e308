#pragma once
// Scope types for the system's resources: every acquisition goes straight into one of these.

#include <windows.h>

#include <utility>

namespace ksn::sysutil {

// Owns one resource described by Traits: `invalid()` names the empty value, `close(h)` releases it.
// Closing preserves the thread's last-error value, so a caller can still read the code of a failed
// call after the scope type that held its input has gone.
template <class Traits>
class unique_resource {
public:
    using handle_type = typename Traits::handle_type;

    unique_resource() noexcept : handle_(Traits::invalid()) {}
    explicit unique_resource(handle_type handle) noexcept : handle_(handle) {}
    unique_resource(const unique_resource&) = delete;
    unique_resource& operator=(const unique_resource&) = delete;
    unique_resource(unique_resource&& other) noexcept : handle_(other.release()) {}
    unique_resource& operator=(unique_resource&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~unique_resource() { reset(); }

    handle_type get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::invalid(); }

    // Gives ownership away.
    [[nodiscard]] handle_type release() noexcept { return std::exchange(handle_, Traits::invalid()); }

    void reset(handle_type handle = Traits::invalid()) noexcept {
        const handle_type old = std::exchange(handle_, handle);
        if (old != Traits::invalid()) {
            const DWORD last_error = GetLastError();
            Traits::close(old);
            SetLastError(last_error);
        }
    }

    // For out-parameters: releases the current resource and hands out the slot.
    handle_type* put() noexcept {
        reset();
        return &handle_;
    }

private:
    handle_type handle_;
};

struct handle_traits {  // kernel handles whose empty value is null (events, processes, threads, tokens)
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct file_handle_traits {  // kernel handles whose empty value is INVALID_HANDLE_VALUE (files, snapshots)
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct module_traits {
    using handle_type = HMODULE;
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE h) noexcept { FreeLibrary(h); }
};
struct hkey_traits {
    using handle_type = HKEY;
    static HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY h) noexcept { RegCloseKey(h); }
};
struct local_memory_traits {
    using handle_type = HLOCAL;
    static HLOCAL invalid() noexcept { return nullptr; }
    static void close(HLOCAL h) noexcept { LocalFree(h); }
};

using unique_handle = unique_resource<handle_traits>;
using unique_file_handle = unique_resource<file_handle_traits>;
using unique_module = unique_resource<module_traits>;
using unique_hkey = unique_resource<hkey_traits>;
using unique_local_memory = unique_resource<local_memory_traits>;

}  // namespace ksn::sysutil
