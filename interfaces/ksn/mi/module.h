#pragma once
// The module interface of the suite's modules (the settings module ksnProperty.dll, the log module
// log.dll): each such library exports a module lifetime object, which hands out the one module instance
// of the process.
//
// Build every module that implements or calls these interfaces with mingw-w64 g++ (i686, posix threads,
// dwarf-2) on the shared runtime DLLs: they pass C++ objects, which one runtime per process must serve.
//
// So these interfaces pass std::shared_ptr and references to exception objects, a method may raise a
// standard exception that the caller catches, and a module instance is viewed as its own interface with
// dynamic_pointer_cast. Calling conventions: every virtual method is __stdcall and every exported function
// __cdecl, spelled out on both sides, so that a caller and a module never disagree about the stack on x86.
// Destructors are never called across a module boundary: a module hands its objects out as std::shared_ptr
// made inside the module, whose control block destroys them there; the interfaces' destructors are
// protected.

#include <memory>

namespace ksn::mi {

// A module instance. Viewed as the module's own interface with dynamic_pointer_cast.
struct IModule {
protected:
    // Virtual only so that the interface has run-time type information for the view.
    virtual ~IModule() = default;
};

// Makes the module instance; the module library exports one (for example AcquireSettingsModule).
using acquire_module_function = std::shared_ptr<IModule>(__cdecl*)();

// The module library's lifetime object: owns the module instance of the process.
struct IModuleLifetime {
    // The module instance, made with `acquire` on the first request; every later request gives the same
    // instance until the library's own on_orvik_dll_unload ends it. Raises what `acquire` raised.
    virtual std::shared_ptr<IModule> __stdcall get_module(acquire_module_function acquire) = 0;

protected:
    ~IModuleLifetime() = default;  // owned by the module library, never deleted through this interface
};

}  // namespace ksn::mi
