#pragma once
// The holder of a suite module (the value of the lifetime object through which the library reaches the
// settings or the log module): the module, or the failure that kept the library from getting it.

#include "framework/delay_load.h"
#include "framework/exceptions.h"
#include "ksn/mi/module.h"

#include <exception>
#include <memory>
#include <string>

namespace ksn::mi {

// Priority of the at-exit action that ends a module holder: above the 100000 of on_orvik_dll_unload.
constexpr std::uint32_t module_holder_priority = 100001;

template <class Interface>
struct module_holder {
    std::shared_ptr<Interface> module;
    std::string library;         // the library whose imports are bound up front; empty for none
    std::exception_ptr failure;  // what kept the module from being got; empty when it was got
};

// The creation function of a module holder. `library` names the library whose imports are all bound
// first (null: `lazy_library` is only loaded, its imports bind at each first call). A standard exception
// is kept in the holder instead of escaping.
template <class Interface>
module_holder<Interface> make_module_holder(const char* library, const char* lazy_library,
                                            IModuleLifetime* (*lifetime)(), acquire_module_function acquire,
                                            const char* interface_name) {
    module_holder<Interface> holder;
    if (library)
        holder.library = library;
    try {
        if (library)
            delay_load::bind_all_imports(library);
        else
            delay_load::load(lazy_library);
        IModuleLifetime* const module_lifetime = lifetime();
        if (!module_lifetime)
            throw exceptions::error("%s: no module lifetime object", library ? library : lazy_library);
        holder.module = std::dynamic_pointer_cast<Interface>(module_lifetime->get_module(acquire));
        if (!holder.module) {
            throw exceptions::error("%s: the module does not provide %s", library ? library : lazy_library,
                                    interface_name);
        }
    } catch (const std::exception&) {
        holder.failure = std::current_exception();
    }
    return holder;
}

// The module of a holder; raises the kept failure again on every access.
template <class Interface>
std::shared_ptr<Interface> module_of(const module_holder<Interface>& holder) {
    if (holder.failure)
        std::rethrow_exception(holder.failure);
    return holder.module;
}

}  // namespace ksn::mi
