// dll_loader.dll: the product's loader of its own libraries.
#include "ksn/dll_loader/dll_loader.h"

namespace ksn::dll_loader {

[[gnu::dllexport]] HMODULE __cdecl load_dll(const wchar_t* path, const void* options) {
    if (!path || options) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The altered search path resolves the library's own imports from its folder first, so that a
    // suite module finds the runtime and the modules installed beside it.
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

[[gnu::dllexport]] bool __cdecl free_dll(HMODULE module) {
    return module && FreeLibrary(module);
}

}  // namespace ksn::dll_loader
