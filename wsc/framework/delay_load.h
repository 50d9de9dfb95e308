#pragma once
// Delay loading of the suite's module libraries: ksnProperty.dll, log.dll and the loader dll_loader.dll.
//
// Each is looked for beside the module holding this code, then in the system folder, and loaded through
// the product's loader (dll_loader.dll itself plainly). Libraries that export on_orvik_dll_unload are
// unloaded, in load order, when this module terminates; the others keep only their plain reference.
//
// The calls into these libraries go through the delay-load stubs of their import libraries, which
// cannot carry a C++ exception back to the caller. So the library is loaded here, from C++, before its
// first call, and a failure is raised from here: callers load (or bind) before they call.

namespace ksn::delay_load {

// Loads the named library (one of the three) when it is not loaded yet. Raises
// ksn::exceptions::delay_load_failed with the library's name when it cannot be found or loaded.
void load(const char* dll_name);

// Loads the named library and binds all of its imports at once. Raises delay_load_failed as load does,
// and ksn::mi::load_dll_imports_failed when an import cannot be bound (the library lacks an export).
void bind_all_imports(const char* dll_name);

}  // namespace ksn::delay_load
