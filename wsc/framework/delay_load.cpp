#include "framework/delay_load.h"

#include "framework/at_exit.h"
#include "framework/exceptions.h"
#include "framework/framework_errors.h"
#include "ksn/dll_loader/dll_loader.h"

#include <windows.h>

#include <delayimp.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// The delay-import descriptors dlltool made for the three libraries (cmake: wsc_suite_module).
// NOLINTBEGIN(bugprone-reserved-identifier): the names dlltool, the delay-load helper and the linker give
extern "C" ImgDelayDescr _DELAY_IMPORT_DESCRIPTOR_libksnProperty_delay_a;
extern "C" ImgDelayDescr _DELAY_IMPORT_DESCRIPTOR_liblog_delay_a;
extern "C" ImgDelayDescr _DELAY_IMPORT_DESCRIPTOR_libdll_loader_delay_a;
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot);
extern "C" IMAGE_DOS_HEADER __ImageBase;
// NOLINTEND(bugprone-reserved-identifier)

namespace ksn::delay_load {

namespace {

constexpr const char* loader_name = "dll_loader.dll";

bool same_name(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

template <class T>
T* from_rva(DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(&__ImageBase) + rva);
}

// One delay-loaded library: its descriptor and the import slots as the stubs left them, so that the
// slots can be put back when the library is unloaded (the descriptor carries no unload table).
class delayed_library {
public:
    explicit delayed_library(ImgDelayDescr& descriptor) : descriptor_(descriptor) {
        const auto* names = from_rva<IMAGE_THUNK_DATA>(descriptor.rvaINT);
        FARPROC* slots = from_rva<FARPROC>(descriptor.rvaIAT);
        for (std::size_t i = 0; names[i].u1.AddressOfData; ++i)
            original_slots_.push_back(slots[i]);
    }

    const char* name() const { return from_rva<const char>(descriptor_.rvaDLLName); }
    HMODULE& handle_slot() const { return *from_rva<HMODULE>(descriptor_.rvaHmod); }
    std::atomic_ref<HMODULE> handle() const { return std::atomic_ref<HMODULE>(handle_slot()); }

    // Calls the delay-load helper for every slot not bound yet. False when one could not be bound; the
    // slots are then as the stubs left them.
    bool bind_all();
    // Puts the stubs back; the caller clears the handle slot and frees the module.
    void restore_slots() const;

private:
    ImgDelayDescr& descriptor_;
    std::vector<FARPROC> original_slots_;
};

// Taken at load of this module, before any call could go through a stub.
delayed_library libraries[] = {
    delayed_library(_DELAY_IMPORT_DESCRIPTOR_libksnProperty_delay_a),
    delayed_library(_DELAY_IMPORT_DESCRIPTOR_liblog_delay_a),
    delayed_library(_DELAY_IMPORT_DESCRIPTOR_libdll_loader_delay_a),
};

delayed_library* find_library(std::string_view name) {
    for (auto& library : libraries) {
        if (same_name(library.name(), name))
            return &library;
    }
    return nullptr;
}

// Serialises loading, binding and the unload list. Statically initialised (SRWLOCK_INIT is zero).
SRWLOCK loading_lock = SRWLOCK_INIT;

class exclusive {
public:
    exclusive() { AcquireSRWLockExclusive(&loading_lock); }
    ~exclusive() { ReleaseSRWLockExclusive(&loading_lock); }
    exclusive(const exclusive&) = delete;
    exclusive& operator=(const exclusive&) = delete;
};

// The thread binding all imports of a library: a missing import is then reported to it instead of
// raising a structured exception from the helper.
std::atomic<DWORD> binding_thread{0};
std::atomic<bool> binding_failed{false};

void unbound_import() {
    // Never called: a failed binding puts the stubs back before anyone can call through a slot.
    RaiseException(0xC0000139u /* STATUS_ENTRYPOINT_NOT_FOUND */, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

bool delayed_library::bind_all() {
    FARPROC* slots = from_rva<FARPROC>(descriptor_.rvaIAT);
    binding_failed = false;
    binding_thread = GetCurrentThreadId();
    for (std::size_t i = 0; i < original_slots_.size(); ++i) {
        if (slots[i] == original_slots_[i])
            __delayLoadHelper2(&descriptor_, &slots[i]);  // a failure status is not an error here
    }
    binding_thread = 0;
    if (!binding_failed)
        return true;
    restore_slots();
    return false;
}

void delayed_library::restore_slots() const {
    FARPROC* slots = from_rva<FARPROC>(descriptor_.rvaIAT);
    const std::size_t size = original_slots_.size() * sizeof(FARPROC);
    DWORD old_protection = 0;
    const bool unprotected = size != 0 && VirtualProtect(slots, size, PAGE_READWRITE, &old_protection);
    for (std::size_t i = 0; i < original_slots_.size(); ++i)
        slots[i] = original_slots_[i];
    if (unprotected)
        VirtualProtect(slots, size, old_protection, &old_protection);
}

// True while the system tears down the process's libraries; the entry is looked up once.
bool shutdown_in_progress() {
    using query = BOOLEAN(WINAPI*)();
    static const query rtl_dll_shutdown_in_progress = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<query>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
                     : nullptr;
    }();
    return rtl_dll_shutdown_in_progress && rtl_dll_shutdown_in_progress();
}

std::wstring module_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path.data(),
                                                static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(folder, length) + L"\\";
}

std::wstring wide_name(const char* name) {
    return std::wstring(name, name + std::char_traits<char>::length(name));  // library names are ASCII
}

struct unload_entry {
    std::string name;
    HMODULE module;
};
std::vector<unload_entry> unload_list;
bool unload_action_registered = false;

// Walks the unload list at the library's termination. While the system tears the process down, every
// library is ended by the system itself and none may be freed from here.
void unload_all() {
    std::vector<unload_entry> entries;
    {
        const exclusive lock;
        entries.swap(unload_list);
        unload_action_registered = false;  // a library loaded again later is unloaded again
    }
    if (shutdown_in_progress())
        return;
    for (const auto& entry : entries) {
        if (delayed_library* library = find_library(entry.name)) {
            const exclusive lock;
            library->restore_slots();
            if (HMODULE plain = library->handle().exchange(nullptr))
                FreeLibrary(plain);
        }
        dll_loader::free_dll(entry.module);
    }
}

// The loader on one candidate path: the module handle, or null. `loader_reference` tells whether
// dll_loader took a reference that free_dll must give back.
HMODULE load_through_loader(const std::wstring& path, bool is_loader, bool& loader_reference) {
    loader_reference = false;
    if (!is_loader)
        loader_reference = dll_loader::load_dll(path.c_str(), nullptr) != nullptr;
    // The altered search path makes the library's own imports (the runtime DLLs) resolve from its folder.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module && loader_reference) {
        // Loaded by the loader but not now: give its reference back and try the next place.
        if (HMODULE loaded = GetModuleHandleW(path.c_str()))
            dll_loader::free_dll(loaded);
        loader_reference = false;
    }
    return module;
}

// What the pre-load hook does for one library: find it, load it, note it for unloading. Raises
// delay_load_failed. Called with the loading lock held, and with dll_loader.dll already loaded unless
// the library is dll_loader.dll.
HMODULE load_library(const char* name) {
    const bool is_loader = same_name(name, loader_name);
    const std::wstring file = wide_name(name);
    HMODULE module = nullptr;
    bool loader_reference = false;
    for (const std::wstring& folder : {module_folder(), system_folder()}) {
        if (folder.empty())
            continue;
        module = load_through_loader(folder + file, is_loader, loader_reference);
        if (module)
            break;
    }
    if (!module)
        throw exceptions::delay_load_failed(name);
    if (is_loader || !loader_reference)
        return module;
    if (GetProcAddress(module, "on_orvik_dll_unload")) {
        unload_list.push_back({name, module});
        if (!unload_action_registered) {
            lifetime::register_at_exit_action(0, unload_all);
            unload_action_registered = true;
        }
    } else {
        dll_loader::free_dll(module);  // keep the plain load's reference only
    }
    return module;
}

delayed_library& known_library(const char* dll_name) {
    delayed_library* library = dll_name ? find_library(dll_name) : nullptr;
    if (!library)
        throw exceptions::fatal(87, "not a delay-loaded library: %s", dll_name ? dll_name : "(null)");
    return *library;
}

// What the delay-load helper raises when a library cannot be loaded (ERROR_MOD_NOT_FOUND in the Visual
// C++ facility), raised here instead of letting the helper fall back to the search order.
[[noreturn]] void raise_library_not_loaded(PDelayLoadInfo info, DWORD code) {
    info->dwLastError = code;
    const ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
    __builtin_unreachable();
}

// A system library the module delay-loads (entry/delay/*.def), by its full path in the system folder:
// never through the search order, where a planted copy could be found first. Null on failure, with the
// last error set.
HMODULE load_system_library(const char* name) {
    const std::string_view file(name);
    if (file.empty() || file.find_first_of("\\/:") != std::string_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::wstring path(folder, length);
    path += L'\\' + wide_name(name);
    return LoadLibraryExW(path.c_str(), nullptr, 0);
}

// The delay-load notification hook: on the notice that a library is about to be loaded, loads it the
// product's way. While the system tears the process's libraries down it answers null, and the helper
// loads the library itself. Otherwise a library that cannot be loaded here ends in the helper's own
// structured exception (VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND)), raised from here so
// that the helper never falls back to the search order: a C++ exception cannot travel back to the caller,
// because the dwarf-2 unwinder of this toolchain finds no unwind information for the stubs' assembly
// thunks and ends the process in std::terminate instead.
FARPROC WINAPI pre_load_hook(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info || !info->szDll)
        return nullptr;
    if (shutdown_in_progress())
        return nullptr;
    if (!find_library(info->szDll)) {
        HMODULE system = nullptr;
        try {
            system = load_system_library(info->szDll);
        } catch (...) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (system)
            return reinterpret_cast<FARPROC>(system);
        const DWORD last_error = GetLastError();
        raise_library_not_loaded(info, last_error ? last_error : ERROR_MOD_NOT_FOUND);
    }
    DWORD code = ERROR_MOD_NOT_FOUND;
    try {
        if (!same_name(info->szDll, loader_name))
            load(loader_name);
        const exclusive lock;
        return reinterpret_cast<FARPROC>(load_library(info->szDll));
    } catch (...) {
        if (const DWORD last_error = GetLastError())
            code = last_error;
    }
    raise_library_not_loaded(info, code);
}

// The delay-load failure hook: during bind_all_imports a missing import is noted and answered with a
// placeholder; anywhere else the helper raises its structured exception as usual.
FARPROC WINAPI failure_hook(unsigned notification, PDelayLoadInfo) {
    if (notification == dliFailGetProc && binding_thread.load() == GetCurrentThreadId()) {
        binding_failed = true;
        return reinterpret_cast<FARPROC>(&unbound_import);
    }
    return nullptr;
}

}  // namespace

void load(const char* dll_name) {
    delayed_library& library = known_library(dll_name);
    if (library.handle().load())
        return;
    if (!same_name(dll_name, loader_name))
        load(loader_name);
    const exclusive lock;
    if (library.handle().load())
        return;
    HMODULE module = load_library(library.name());
    // The helper takes a set handle as the loaded library and skips its own loading.
    library.handle().store(module);
}

void bind_all_imports(const char* dll_name) {
    load(dll_name);
    delayed_library& library = known_library(dll_name);
    const exclusive lock;
    if (!library.bind_all())
        throw mi::load_dll_imports_failed();
}

}  // namespace ksn::delay_load

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = ksn::delay_load::pre_load_hook;
PfnDliHook __pfnDliFailureHook2 = ksn::delay_load::failure_hook;
}
