/*
 * Binds the engine DLL to one object's lifetime: the constructor loads it, resolves its exports
 * and starts the engine, and the destructor stops the engine before unloading. The forwarding
 * methods call through the pointers resolved at construction, so they need no null checks, and the
 * engine's status goes back to the caller unexamined.
 */
#include "actions/brela_library.h"

#include "branding/installation_info.h"
#include "framework/log.h"
#include "framework/raise.h"

namespace ksn::wsc {

namespace {

template <class Function>
Function resolve(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    if (!address)
        exceptions::raise_last_error("GetProcAddress (%s)", name);
    // The cast is unchecked: Function must match the export's real signature and calling
    // convention.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

brela_library::brela_library() {
    const std::wstring path = branding::GetProgramFolder() + L"\\brela4h.dll";
    // By its full path: the engine of this installation, never a namesake found by the search order.
    sysutil::unique_module module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module)
        throw exceptions::error(-1, L"cannot load %ls", path.c_str());
    const HMODULE handle = module.get();
    start_ = resolve<engine::brela_start_function>(handle, "BrelaStart");
    stop_ = resolve<engine::brela_stop_function>(handle, "BrelaStop");
    get_provider_info_list_ =
        resolve<engine::brela_get_provider_info_list_function>(handle, "BrelaGetProviderInfoList");
    provider_resume_ = resolve<engine::brela_provider_function>(handle, "BrelaProviderResume");
    provider_start_ = resolve<engine::brela_provider_function>(handle, "BrelaProviderStart");
    provider_stop_ = resolve<engine::brela_provider_function>(handle, "BrelaProviderStop");
    // The local `module` still owns the DLL here, so a raise unloads it without calling stop_.
    exceptions::check_status(start_(L"localhost", 0, 0), "BrelaStart failed");
    // Ownership moves last, once the engine has started; the resolved pointers stay valid because
    // the DLL remains loaded.
    module_ = std::move(module);
}

brela_library::~brela_library() {
    if (!module_)
        return;
    // stop_ points into the DLL, so it has to run before the reset below.
    if (const std::int32_t status = stop_())
        log::write(4, "wsc", "brelastop failed %d", static_cast<int>(status));
    module_.reset();
}

std::int32_t brela_library::get_provider_info_list(void** list, std::uint32_t* count) const {
    return get_provider_info_list_(list, count);
}

std::int32_t brela_library::provider_resume(void* record) const {
    return provider_resume_(record);
}

std::int32_t brela_library::provider_start(void* record) const {
    return provider_start_(record);
}

std::int32_t brela_library::provider_stop(void* record) const {
    return provider_stop_(record);
}

}  // namespace ksn::wsc
