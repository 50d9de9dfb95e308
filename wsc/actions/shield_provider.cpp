#include "actions/shield_provider.h"

#include "framework/raise.h"
#include "ksn/sysutil/scoped_handle.h"

#include <cstring>
#include <cwchar>

namespace ksn::wsc {

namespace {

using provider_list = sysutil::unique_resource<sysutil::heap_memory_traits>;

// The record's name matches when it is terminated within its field and equals the shield's name,
// ignoring the case of A to Z.
bool is_filesystem_shield(const BYTE* record) {
    const auto* name = reinterpret_cast<const wchar_t*>(record + engine::provider_name_offset);
    // wcsnlen gives the capacity itself when no terminator is found, so this test must come first:
    // it keeps _wcsicmp from reading beyond the field.
    return wcsnlen(name, engine::provider_name_capacity) < engine::provider_name_capacity &&
           _wcsicmp(name, L"FileSystemShield") == 0;
}

// Copied bytewise, so the read relies on neither the alignment nor the type of the raw record.
std::int32_t state_of(const BYTE* record) {
    std::int32_t state = 0;
    std::memcpy(&state, record + engine::provider_state_offset, sizeof(state));
    return state;
}

// A record in any other state is left alone, without a call or an error.
void enable_provider(const brela_library& library, BYTE* record) {
    const std::int32_t state = state_of(record);
    if (state == engine::provider_paused)
        exceptions::check_status(library.provider_resume(record), "provider resume");
    else if (state == engine::provider_stopped)
        exceptions::check_status(library.provider_start(record), "provider start");
}

// A paused provider is stopped too.
void disable_provider(const brela_library& library, BYTE* record) {
    if (state_of(record) != engine::provider_stopped)
        exceptions::check_status(library.provider_stop(record), "provider stop");
}

}  // namespace

void set_shield_provider(const brela_library& library, bool enable) {
    void* records = nullptr;
    std::uint32_t count = 0;
    const std::int32_t status = library.get_provider_info_list(&records, &count);
    // Ours from here on, whatever the status says.
    const provider_list list(records);
    // Checked only once `list` owns the block, so a failure status cannot leak records that came
    // with it.
    exceptions::check_status(status, "provider info failes");
    if (!list)
        throw exceptions::error(-1, "no providers returned");
    // A failing provider call throws out of the loop: records already switched stay switched,
    // later ones are not visited. Finding no match is not an error.
    for (std::uint32_t i = 0; i < count; ++i) {
        BYTE* record = static_cast<BYTE*>(list.get()) + i * engine::provider_record_size;
        if (!is_filesystem_shield(record))
            continue;
        if (enable)
            enable_provider(library, record);
        else
            disable_provider(library, record);
    }
}

}  // namespace ksn::wsc
