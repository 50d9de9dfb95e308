#pragma once
// One loaded and started engine control library (brela4h.dll of the program folder).

#include "ksn/engine/brela.h"
#include "ksn/sysutil/scoped_handle.h"

#include <cstdint>

namespace ksn::wsc {

class brela_library {
public:
    // Loads the program folder's brela4h.dll by its full path, resolves its six exports and calls
    // BrelaStart(L"localhost", 0, 0). Raises -1 "cannot load %ls", GetLastError with "GetProcAddress (%s)"
    // for the first missing export, the status with "BrelaStart failed"; the library is unloaded then and
    // BrelaStop is not called.
    brela_library();
    // BrelaStop (a failure is only logged), then FreeLibrary. Never raises.
    ~brela_library();
    brela_library(const brela_library&) = delete;
    brela_library& operator=(const brela_library&) = delete;

    // The engine's answers, passed on as they come.
    std::int32_t get_provider_info_list(void** list, std::uint32_t* count) const;
    std::int32_t provider_resume(void* record) const;
    std::int32_t provider_start(void* record) const;
    std::int32_t provider_stop(void* record) const;

private:
    sysutil::unique_module module_;
    engine::brela_start_function start_ = nullptr;
    engine::brela_stop_function stop_ = nullptr;
    engine::brela_get_provider_info_list_function get_provider_info_list_ = nullptr;
    engine::brela_provider_function provider_resume_ = nullptr;
    engine::brela_provider_function provider_start_ = nullptr;
    engine::brela_provider_function provider_stop_ = nullptr;
};

}  // namespace ksn::wsc
