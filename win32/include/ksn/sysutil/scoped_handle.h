#pragma once
// Scope types for the system's resources: every acquisition goes straight into one of these.

#include <windows.h>
#include <oleauto.h>
#include <userenv.h>
#include <winsvc.h>
#include <wtsapi32.h>

#include <cstddef>
#include <new>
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

struct sid_free_traits {  // SIDs made by AllocateAndInitializeSid
    using handle_type = PSID;
    static PSID invalid() noexcept { return nullptr; }
    static void close(PSID sid) noexcept { FreeSid(sid); }
};
struct sid_local_traits {  // SIDs made by ConvertStringSidToSidW
    using handle_type = PSID;
    static PSID invalid() noexcept { return nullptr; }
    static void close(PSID sid) noexcept { LocalFree(sid); }
};
struct sc_handle_traits {  // service control manager and service handles
    using handle_type = SC_HANDLE;
    static SC_HANDLE invalid() noexcept { return nullptr; }
    static void close(SC_HANDLE h) noexcept { CloseServiceHandle(h); }
};
struct environment_block_traits {  // blocks made by CreateEnvironmentBlock
    using handle_type = void*;
    static void* invalid() noexcept { return nullptr; }
    static void close(void* block) noexcept { DestroyEnvironmentBlock(block); }
};
template <class T>
struct wts_memory_traits {  // memory handed out by the terminal services API
    using handle_type = T*;
    static T* invalid() noexcept { return nullptr; }
    static void close(T* memory) noexcept { WTSFreeMemory(memory); }
};
struct heap_memory_traits {  // blocks of the process heap
    using handle_type = void*;
    static void* invalid() noexcept { return nullptr; }
    static void close(void* memory) noexcept { HeapFree(GetProcessHeap(), 0, memory); }
};
struct find_volume_traits {  // volume searches of FindFirstVolumeW
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { FindVolumeClose(h); }
};

struct bstr_traits {  // OLE automation strings of SysAllocString
    using handle_type = BSTR;
    static BSTR invalid() noexcept { return nullptr; }
    static void close(BSTR text) noexcept { SysFreeString(text); }
};

using unique_handle = unique_resource<handle_traits>;
using unique_file_handle = unique_resource<file_handle_traits>;
using unique_module = unique_resource<module_traits>;
using unique_hkey = unique_resource<hkey_traits>;
using unique_local_memory = unique_resource<local_memory_traits>;
using unique_freesid = unique_resource<sid_free_traits>;
using unique_local_sid = unique_resource<sid_local_traits>;
using unique_sc_handle = unique_resource<sc_handle_traits>;
using unique_environment_block = unique_resource<environment_block_traits>;
template <class T>
using unique_wts_memory = unique_resource<wts_memory_traits<T>>;
using unique_find_volume = unique_resource<find_volume_traits>;
using unique_bstr = unique_resource<bstr_traits>;

// A zero-filled block of the process heap, aligned for the system structures read into it. A failed
// allocation raises std::bad_alloc.
class heap_buffer {
public:
    heap_buffer() = default;
    explicit heap_buffer(std::size_t size)
        : memory_(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1)), size_(size) {
        if (!memory_)
            throw std::bad_alloc();
    }
    heap_buffer(heap_buffer&& other) noexcept
        : memory_(std::move(other.memory_)), size_(std::exchange(other.size_, 0)) {}
    heap_buffer& operator=(heap_buffer&& other) noexcept {
        memory_ = std::move(other.memory_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    void* get() const noexcept { return memory_.get(); }
    template <class T>
    T* as() const noexcept {
        return static_cast<T*>(memory_.get());
    }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return static_cast<bool>(memory_); }

private:
    unique_resource<heap_memory_traits> memory_;
    std::size_t size_ = 0;
};

}  // namespace ksn::sysutil
