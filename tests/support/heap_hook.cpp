/*
 * Counts allocations by overwriting import address table entries with functions that note the call
 * and pass it on to the real one. The constructor looks up the real functions, then patches the
 * matching slots of the loaded modules and remembers each; the destructor writes the originals
 * back. The replacements are plain functions, so the real pointers, the counted thread and the
 * total are globals shared by all counters. Patching alone counts nothing: note() adds only while
 * start() has named the calling thread.
 */
#include "support/heap_hook.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace wsc_test {

namespace {

using malloc_function = void* (*)(std::size_t);
using calloc_function = void* (*)(std::size_t, std::size_t);
using realloc_function = void* (*)(void*, std::size_t);
using heap_alloc_function = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);

malloc_function real_malloc;
calloc_function real_calloc;
realloc_function real_realloc;
heap_alloc_function real_heap_alloc;
// Zero means that counting is off, since no running thread has that id.
std::atomic<DWORD> counted_thread{0};
std::atomic<std::size_t> allocations{0};

void note() {
    if (counted_thread.load() == GetCurrentThreadId())
        ++allocations;
}

void* counting_malloc(std::size_t size) {
    note();
    return real_malloc(size);
}
void* counting_calloc(std::size_t count, std::size_t size) {
    note();
    return real_calloc(count, size);
}
// Each call adds one, whether the block grows, shrinks or moves.
void* counting_realloc(void* block, std::size_t size) {
    note();
    return real_realloc(block, size);
}
LPVOID WINAPI counting_heap_alloc(HANDLE heap, DWORD flags, SIZE_T size) {
    note();
    return real_heap_alloc(heap, flags, size);
}

template <class T>
T export_of(const wchar_t* module, const char* name) {
    // GetModuleHandleW finds only modules already loaded and does not add a reference to them.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

}  // namespace

allocation_counter::allocation_counter() {
    // These four must be set before the first slot changes: slots_.push_back below allocates, and
    // may already go through a counting function that calls them.
    real_malloc = export_of<malloc_function>(L"msvcrt.dll", "malloc");
    real_calloc = export_of<calloc_function>(L"msvcrt.dll", "calloc");
    real_realloc = export_of<realloc_function>(L"msvcrt.dll", "realloc");
    real_heap_alloc = export_of<heap_alloc_function>(L"kernel32.dll", "HeapAlloc");
    const std::pair<void*, void*> replacements[] = {
        {reinterpret_cast<void*>(real_malloc), reinterpret_cast<void*>(&counting_malloc)},
        {reinterpret_cast<void*>(real_calloc), reinterpret_cast<void*>(&counting_calloc)},
        {reinterpret_cast<void*>(real_realloc), reinterpret_cast<void*>(&counting_realloc)},
        {reinterpret_cast<void*>(real_heap_alloc), reinterpret_cast<void*>(&counting_heap_alloc)}};

    // A null name stands for the executable itself. A runtime DLL that is not loaded, as in a
    // statically linked build, is skipped.
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"libstdc++-6.dll",
                                L"libgcc_s_dw2-1.dll", L"libwinpthread-1.dll"}) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(name));
        if (!base)
            continue;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!directory.VirtualAddress)
            continue;
        for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             import->Name; ++import) {
            // After loading, FirstThunk's array holds the resolved addresses and ends with a null.
            // Comparing addresses finds the functions without reading import names. A second
            // counter made while one lives finds these slots already redirected and leaves them
            // alone.
            for (auto* slot = reinterpret_cast<void**>(base + import->FirstThunk); *slot; ++slot) {
                for (const auto& [original, replacement] : replacements) {
                    if (*slot != original)
                        continue;
                    DWORD protection;
                    // The loader may have left the import table read-only, so the page is made
                    // writable for this one store and then gets its former protection back.
                    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection);
                    *slot = replacement;
                    VirtualProtect(slot, sizeof(void*), protection, &protection);
                    slots_.push_back({slot, original});
                }
            }
        }
    }
}

allocation_counter::~allocation_counter() {
    stop();
    for (const auto& patched : slots_) {
        DWORD protection;
        VirtualProtect(patched.slot, sizeof(void*), PAGE_READWRITE, &protection);
        *patched.slot = patched.original;
        VirtualProtect(patched.slot, sizeof(void*), protection, &protection);
    }
}

// The total is cleared before the thread is named, so nothing counted earlier leaks into the new
// run. It stays readable after stop().
void allocation_counter::start() {
    allocations = 0;
    counted_thread = GetCurrentThreadId();
}

void allocation_counter::stop() {
    counted_thread = 0;
}

std::size_t allocation_counter::count() const {
    return allocations.load();
}

}  // namespace wsc_test
