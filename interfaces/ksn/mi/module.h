#pragma once
// The module interface of the suite's modules (the settings module ksnProperty.dll, the log module
// log.dll): each such library exports a module lifetime object, which hands out the one module instance
// of the process.
//
// Runtime rule for every interface in this folder: the product's modules (wsc.dll, the relay, the suite
// modules in the program folder) link the mingw C++ runtime as DLLs (libgcc_s_dw2-1.dll, libstdc++-6.dll,
// libwinpthread-1.dll beside them). They share one unwinder, one heap and one run-time type information,
// so these interfaces may pass std::shared_ptr and std::exception references, and a method may raise a
// standard exception that the caller catches. A module linked with a static runtime must not implement
// or call them: its exceptions would end the process. The build checks every module that implements
// them (wsc_suite_module in cmake/wsc_helpers.cmake).
//
// Calling conventions: every virtual method is __stdcall and every exported function __cdecl, spelled out
// on both sides, so that a caller and a module never disagree about the stack on x86. Destructors are
// never called across a module boundary: a module hands its objects out as std::shared_ptr made inside
// the module, whose control block destroys them there; the interfaces' destructors are protected.

#include <memory>

namespace ksn::mi {

// A module instance. Viewed as the module's own interface with dynamic_pointer_cast (run-time type
// information is shared, see above).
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
