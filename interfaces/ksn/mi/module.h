#pragma once
// The module interface of the suite's modules (the settings module ksnProperty.dll, the log module
// log.dll): each such library exports a module lifetime object, which hands out the one module instance
// of the process.
//
// Runtime rule for every interface in this folder: each module links its own C++ runtime (wsc.dll and the
// relay statically; a suite module may link the runtime DLLs or its own copy). Modules share no unwinder,
// so no C++ exception crosses these interfaces, and nothing allocated on one side is freed on the other:
// - The boundary of a suite module is every virtual method and exported function declared here and in
//   ../log, ../settings and ../dll_loader. Each is noexcept: the module catches at its side and answers a
//   failure (module_failure below, filled in the caller's buffer); the caller raises it again on its own
//   side (wsc/framework/module_failure.h), as the same standard exception with the same code and message.
// - The caller's boundary is the same set of calls seen from the other side: an exception the caller
//   wants logged is described there as text (ILogger::write_exception takes that text, not the object).
// - Arguments are plain pointers to the caller's text and buffers, valid for the call. Objects a module
//   hands out come as std::shared_ptr made inside the module: the control block that the module made
//   destroys and frees them there, so no delete crosses; the interfaces' destructors are protected.
// - The view of a module instance as its interface (dynamic_pointer_cast) compares type names, which
//   every runtime copy of this compiler does by text.
//
// Calling conventions: every virtual method is __stdcall and every exported function __cdecl, spelled out
// on both sides, so that a caller and a module never disagree about the stack on x86.

#include <cstdint>
#include <memory>

namespace ksn::mi {

// A failure handed across a module boundary in place of an exception.
struct module_failure {
    enum kind_type : std::int32_t {
        none = 0,
        invalid_argument = 1,  // std::invalid_argument
        system_error = 2,      // std::system_error of the system category; `code` is its value
        bad_alloc = 3,         // std::bad_alloc
        other = 4,             // any other exception; `message` is its what() or "unknown exception"
    };
    kind_type kind = none;
    std::int32_t code = 0;
    // UTF-8, zero-terminated, cut at the capacity. For a system error the text given when it was raised,
    // without the system's message that what() appends.
    char message[1024] = {};
};

// A module instance. Viewed as the module's own interface with dynamic_pointer_cast.
struct IModule {
protected:
    // Virtual only so that the interface has run-time type information for the view.
    virtual ~IModule() = default;
};

// Makes the module instance; the module library exports one (for example AcquireSettingsModule). Only the
// module's own get_module calls it, so what it raises stays inside the module.
using acquire_module_function = std::shared_ptr<IModule>(__cdecl*)();

// The module library's lifetime object: owns the module instance of the process.
struct IModuleLifetime {
    // The module instance, made with `acquire` on the first request; every later request gives the same
    // instance until the library's own on_orvik_dll_unload ends it. When `acquire` raises: null, with
    // `*failure` describing what it raised.
    virtual std::shared_ptr<IModule> __stdcall get_module(acquire_module_function acquire,
                                                          module_failure* failure) noexcept = 0;

protected:
    ~IModuleLifetime() = default;  // owned by the module library, never deleted through this interface
};

}  // namespace ksn::mi
