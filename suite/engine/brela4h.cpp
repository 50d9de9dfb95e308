// brela4h.dll, the stand-in engine control library: the six exports the library calls, over the
// providers kept in the stand-ins' state (so a later process sees a provider as the last one left it).
// Every call is journaled with its process and arguments; scripted statuses are answered instead of
// doing the call. No exception leaves an export.
#include <windows.h>

#include <cstring>
#include <type_traits>

#include "common/text.h"
#include "ksn/engine/brela.h"
#include "standin/journal.h"
#include "standin/state.h"

namespace {

using namespace ksn::engine;
using suite_standin::journal_call_noexcept;

constexpr const wchar_t* component = L"brela4h";

// Bytes of the record the engine keeps for itself: which provider of its list the record describes.
constexpr std::size_t tag_offset = 1600;
constexpr std::uint32_t tag_magic = 0x44565250;  // "PRVD"
struct record_tag {
    std::uint32_t magic;
    std::uint32_t index;
};

// BrelaStart succeeded in this process and BrelaStop has not been called since.
bool started = false;

std::wstring status_text(std::int32_t status) {
    return std::to_wstring(status);
}

std::int32_t answer(const wchar_t* call, const std::wstring& arguments, std::int32_t status) {
    journal_call_noexcept(component, call, arguments, status_text(status));
    return status;
}

// The engine answers ERROR_NOT_READY to list and provider calls made before BrelaStart.
constexpr std::int32_t not_started = ERROR_NOT_READY;

std::int32_t provider_call(const wchar_t* call, void* record, std::int32_t new_state) noexcept {
    try {
        if (!record)
            return answer(call, L"record=null", ERROR_INVALID_PARAMETER);
        record_tag tag{};
        std::memcpy(&tag, static_cast<const BYTE*>(record) + tag_offset, sizeof(tag));
        std::int32_t state = 0;
        std::memcpy(&state, static_cast<const BYTE*>(record) + provider_state_offset, sizeof(state));
        const auto* name =
            reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(record) + provider_name_offset);
        if (tag.magic != tag_magic)
            return answer(call, L"record not from the provider list", ERROR_INVALID_PARAMETER);
        const std::wstring arguments =
            seccenter::format(L"record %lu %s state=%ld", static_cast<unsigned long>(tag.index),
                              seccenter::quoted(name).c_str(), static_cast<long>(state));
        if (!started)
            return answer(call, arguments, not_started);
        if (const std::int32_t scripted = suite_standin::scripted_status(call))
            return answer(call, arguments, scripted);
        {
            const suite_standin::state_lock lock;
            std::vector<suite_standin::provider> providers = suite_standin::read_providers();
            if (tag.index >= providers.size())
                return answer(call, arguments, ERROR_NOT_FOUND);
            providers[tag.index].state = new_state;
            suite_standin::write_providers(providers);
        }
        return answer(call, arguments, 0);
    } catch (...) {
        return answer(call, L"", ERROR_INTERNAL_ERROR);
    }
}

}  // namespace

extern "C" {

std::int32_t WINAPI BrelaStart(const wchar_t* server, std::uint32_t first, std::uint32_t second) {
    try {
        const std::wstring arguments =
            seccenter::format(L"%s, %lu, %lu", seccenter::quoted(server).c_str(),
                              static_cast<unsigned long>(first), static_cast<unsigned long>(second));
        const std::int32_t status = suite_standin::scripted_status(L"BrelaStart");
        started = status == 0;
        return answer(L"BrelaStart", arguments, status);
    } catch (...) {
        return answer(L"BrelaStart", L"", ERROR_INTERNAL_ERROR);
    }
}

std::int32_t WINAPI BrelaStop() {
    try {
        started = false;
        return answer(L"BrelaStop", L"", suite_standin::scripted_status(L"BrelaStop"));
    } catch (...) {
        return answer(L"BrelaStop", L"", ERROR_INTERNAL_ERROR);
    }
}

// The list is allocated on the process heap; the caller releases it with HeapFree.
std::int32_t WINAPI BrelaGetProviderInfoList(void** list, std::uint32_t* count) {
    constexpr const wchar_t* call = L"BrelaGetProviderInfoList";
    try {
        if (!list || !count)
            return answer(call, L"null argument", ERROR_INVALID_PARAMETER);
        *list = nullptr;
        *count = 0;
        if (!started)
            return answer(call, L"", not_started);
        if (const std::int32_t scripted = suite_standin::scripted_status(call))
            return answer(call, L"", scripted);
        if (suite_standin::null_list_scripted())
            return answer(call, L"list=null, count=0", 0);
        const std::vector<suite_standin::provider> providers = suite_standin::read_providers();
        BYTE* records =
            static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                         (providers.size() ? providers.size() : 1) * provider_record_size));
        if (!records)
            return answer(call, L"", ERROR_NOT_ENOUGH_MEMORY);
        std::wstring names;
        for (std::size_t i = 0; i < providers.size(); ++i) {
            BYTE* record = records + i * provider_record_size;
            const std::wstring name = providers[i].name.substr(0, provider_name_capacity - 1);
            std::memcpy(record + provider_name_offset, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
            std::memcpy(record + provider_state_offset, &providers[i].state, sizeof(std::int32_t));
            const record_tag tag{tag_magic, static_cast<std::uint32_t>(i)};
            std::memcpy(record + tag_offset, &tag, sizeof(tag));
            names += (i ? L", " : L"") + seccenter::quoted(name.c_str()) + L" " +
                     std::to_wstring(providers[i].state);
        }
        *list = records;
        *count = static_cast<std::uint32_t>(providers.size());
        return answer(
            call, seccenter::format(L"count=%lu: %s", static_cast<unsigned long>(*count), names.c_str()), 0);
    } catch (...) {
        return answer(call, L"", ERROR_INTERNAL_ERROR);
    }
}

std::int32_t WINAPI BrelaProviderResume(void* record) {
    return provider_call(L"BrelaProviderResume", record, provider_running);
}

std::int32_t WINAPI BrelaProviderStart(void* record) {
    return provider_call(L"BrelaProviderStart", record, provider_running);
}

std::int32_t WINAPI BrelaProviderStop(void* record) {
    return provider_call(L"BrelaProviderStop", record, provider_stopped);
}

// Loading and unloading are journaled too: tests read whether the library was let go. A process that
// ends (reserved non-null) is not an unload.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        journal_call_noexcept(component, L"load", L"", L"");
    else if (reason == DLL_PROCESS_DETACH && !reserved)
        journal_call_noexcept(component, L"unload", L"", L"");
    return TRUE;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&BrelaStart), brela_start_function>);
static_assert(std::is_same_v<decltype(&BrelaStop), brela_stop_function>);
static_assert(std::is_same_v<decltype(&BrelaGetProviderInfoList), brela_get_provider_info_list_function>);
static_assert(std::is_same_v<decltype(&BrelaProviderResume), brela_provider_function>);
static_assert(std::is_same_v<decltype(&BrelaProviderStart), brela_provider_function>);
static_assert(std::is_same_v<decltype(&BrelaProviderStop), brela_provider_function>);
