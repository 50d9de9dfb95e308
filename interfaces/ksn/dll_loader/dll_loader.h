#pragma once
// The product's loader (dll_loader.dll): loads the suite's libraries by full path. Each load_dll takes
// one reference on the module, which one free_dll gives back. Neither raises.

#include <windows.h>

namespace ksn::dll_loader {

// Loads the library at `path` (a full path; its own imports are looked for in its folder first).
// `options` must be null. Answers the module, or null with the system error in GetLastError.
HMODULE __cdecl load_dll(const wchar_t* path, const void* options);

// Gives back the reference one load_dll took.
bool __cdecl free_dll(HMODULE module);

}  // namespace ksn::dll_loader
