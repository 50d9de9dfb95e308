#include "actions/firewall.h"

#include "branding/installation_info.h"
#include "framework/log.h"
#include "framework/raise.h"
#include "ksn/firewall/ksn_data.h"
#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <string>

namespace ksn::wsc {

namespace {

using firewall::firewall_object;
using firewall::ksn_free_firewall_function;
using firewall::ksn_get_firewall_function;

HMODULE load_by_path(const std::wstring& folder) {
    const std::wstring path = folder + L"\\ksnData.dll";
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The program folder's library, else the system folder's; never one found by the search order, which
// would let a planted ksnData.dll (in the current or the executable's folder) run in this process.
sysutil::unique_module load_firewall_library() {
    try {
        if (HMODULE module = load_by_path(branding::GetProgramFolder()))
            return sysutil::unique_module(module);
    } catch (const exceptions::error& failure) {
        log::write_exception(3, "wsc", failure, "%s", "ksnData.dll: no program folder");
    }
    wchar_t system_folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        if (HMODULE module = load_by_path(system_folder))
            return sysutil::unique_module(module);
    }
    throw exceptions::error(-1, "cannot load ksnData.dll");
}

template <class Function>
Function resolve(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    if (!address)
        exceptions::raise_last_error("GetProcAddress (%s)", name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

// Frees the firewall that was got, however the start ends; its answer and failures are dropped.
class firewall_release {
public:
    explicit firewall_release(ksn_free_firewall_function free_firewall) : free_firewall_(free_firewall) {}
    ~firewall_release() {
        try {
            free_firewall_(0);
        } catch (...) {
            // A failure while freeing the firewall changes nothing about the request's outcome.
        }
    }
    firewall_release(const firewall_release&) = delete;
    firewall_release& operator=(const firewall_release&) = delete;

private:
    ksn_free_firewall_function free_firewall_;
};

}  // namespace

void start_firewall() {
    log::write(1, "wsc", "Starting FW.");
    const sysutil::unique_module library = load_firewall_library();
    const auto get_firewall = resolve<ksn_get_firewall_function>(library.get(), "ksnGetFirewall");
    const auto free_firewall = resolve<ksn_free_firewall_function>(library.get(), "ksnFreeFirewall");

    firewall_object* object = nullptr;
    exceptions::check_status(get_firewall(0, &object), "cannot get firewall");
    const firewall_release release(free_firewall);
    // A library that answers success without an object has no firewall to start.
    if (!object || !object->operations || !object->operations->start)
        throw exceptions::error(-1, "cannot get firewall");
    exceptions::check_status(object->operations->start(object, 0), "start firewall error");
}

}  // namespace ksn::wsc
