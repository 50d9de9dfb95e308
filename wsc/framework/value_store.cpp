#include "framework/value_store.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>

namespace ksn::store::impl {

namespace {

constexpr wchar_t class_name[] = L"{2F6E1B84-9D0A-4C37-8E51-7A3D6C9B0E12}";

// Everything of the store lives on the process heap: it must outlive the module that made it.
template <class T>
struct process_heap_allocator {
    using value_type = T;
    process_heap_allocator() = default;
    template <class U>
    process_heap_allocator(const process_heap_allocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* memory = HeapAlloc(GetProcessHeap(), 0, count * sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) noexcept { HeapFree(GetProcessHeap(), 0, memory); }
    template <class U>
    bool operator==(const process_heap_allocator<U>&) const noexcept {
        return true;
    }
};

using heap_string = std::basic_string<char, std::char_traits<char>, process_heap_allocator<char>>;

struct stored_value {
    void* value;  // copy of the value, on the process heap, never freed
    std::size_t size;
    const char* type_name;  // copy of the type's run-time name, on the process heap, never freed
};

// The store's layout is shared by every module of the process that uses it: change it only together
// with all of them.
struct store {
    CRITICAL_SECTION lock;
    std::map<heap_string, stored_value, std::less<>,
             process_heap_allocator<std::pair<const heap_string, stored_value>>>
        values;
};

void* heap_copy(const void* data, std::size_t size) {
    void* copy = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, data, size);
    return copy;
}

store* new_store() {
    process_heap_allocator<store> allocator;
    store* fresh = allocator.allocate(1);
    std::construct_at(fresh);
    InitializeCriticalSection(&fresh->lock);
    return fresh;
}

void delete_store(store* unused) noexcept {
    DeleteCriticalSection(&unused->lock);
    std::destroy_at(unused);
    process_heap_allocator<store>().deallocate(unused, 1);
}

[[noreturn]] void raise_system_error(DWORD code, const char* what) {
    throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

// This module's view of the store; the first address found wins.
std::atomic<store*> cached{nullptr};

store& the_store() {
    if (store* known = cached.load())
        return *known;
    const HINSTANCE main_module = GetModuleHandleW(nullptr);
    for (;;) {
        WNDCLASSEXW found{};
        found.cbSize = sizeof(found);
        if (GetClassInfoExW(main_module, class_name, &found)) {
            store* expected = nullptr;
            cached.compare_exchange_strong(expected, reinterpret_cast<store*>(found.lpfnWndProc));
            return *cached.load();
        }
        const DWORD lookup_error = GetLastError();
        if (lookup_error != ERROR_CLASS_DOES_NOT_EXIST)
            raise_system_error(lookup_error, "GetClassInfoExW");

        store* fresh = new_store();
        // Every other field stays zero: a class registered without an instance belongs to the process's
        // main module, where every module of the process looks for it.
        WNDCLASSEXW anchor{};
        anchor.cbSize = sizeof(anchor);  // 48
        anchor.lpfnWndProc = reinterpret_cast<WNDPROC>(fresh);
        anchor.lpszClassName = class_name;
        if (RegisterClassExW(&anchor))
            continue;  // found on the next round
        const DWORD register_error = GetLastError();
        delete_store(fresh);
        if (register_error != ERROR_CLASS_ALREADY_EXISTS)
            raise_system_error(register_error, "RegisterClassExW");
        // Another module registered its store first: use that one.
    }
}

class locked {
public:
    explicit locked(store& s) : store_(s) { EnterCriticalSection(&store_.lock); }
    ~locked() { LeaveCriticalSection(&store_.lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;

private:
    store& store_;
};

}  // namespace

bool read(std::string_view key, const char* type_name, void* destination, std::size_t size) {
    store& s = the_store();
    const locked lock(s);
    const auto entry = s.values.find(key);
    if (entry == s.values.end())
        return false;
    if (std::strcmp(entry->second.type_name, type_name) != 0 || entry->second.size != size)
        throw std::bad_cast();
    std::memcpy(destination, entry->second.value, size);
    return true;
}

void write(std::string_view key, const char* type_name, const void* value, std::size_t size) {
    store& s = the_store();
    const locked lock(s);
    const stored_value copy{heap_copy(value, size), size,
                            static_cast<const char*>(heap_copy(type_name, std::strlen(type_name) + 1))};
    const auto entry = s.values.find(key);
    if (entry != s.values.end())
        entry->second = copy;  // the replaced copy stays: a reader elsewhere may still hold it
    else
        s.values.emplace(heap_string(key), copy);
}

const wchar_t* copy_text(std::wstring_view text) {
    void* memory = HeapAlloc(GetProcessHeap(), 0, (text.size() + 1) * sizeof(wchar_t));
    if (!memory)
        throw std::bad_alloc();
    auto* copy = static_cast<wchar_t*>(memory);
    std::wmemcpy(copy, text.data(), text.size());
    copy[text.size()] = L'\0';
    return copy;
}

}  // namespace ksn::store::impl
