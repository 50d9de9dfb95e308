#pragma once
// The module lifetime object a suite module library exports: owns the one module instance of the
// process, made on the first request, ended by the library's on_orvik_dll_unload.

#include "ksn/mi/module.h"

#include <memory>
#include <mutex>

namespace ksn::suite {

class module_lifetime final : public mi::IModuleLifetime {
public:
    std::shared_ptr<mi::IModule> __stdcall get_module(mi::acquire_module_function acquire) override {
        const std::lock_guard lock(mutex_);
        if (!instance_)
            instance_ = acquire();
        return instance_;
    }

    // Drops the lifetime object's own reference; callers that still hold the instance keep it.
    void end() noexcept {
        std::shared_ptr<mi::IModule> ended;
        const std::lock_guard lock(mutex_);
        ended.swap(instance_);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<mi::IModule> instance_;
};

}  // namespace ksn::suite
