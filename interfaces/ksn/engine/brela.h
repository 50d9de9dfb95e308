#pragma once
// The engine control library brela4h.dll, as the library calls it: its six exports (stdcall, undecorated
// names) and the provider record of the list it hands out. Statuses are 32-bit, 0 meaning success.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace ksn::engine {

// The list of BrelaGetProviderInfoList is a contiguous array of records of this size, allocated on the
// process heap; the caller releases it with HeapFree(GetProcessHeap(), 0, list).
inline constexpr std::size_t provider_record_size = 1860;
// A zero-terminated wide name at offset 0, at most this many characters with the terminator.
inline constexpr std::size_t provider_name_offset = 0;
inline constexpr std::size_t provider_name_capacity = 792 / sizeof(wchar_t);
// A signed 32-bit state: 0 stopped, 2 paused, any other value running. The other bytes belong to the
// engine and are passed back untouched.
inline constexpr std::size_t provider_state_offset = 792;
inline constexpr std::int32_t provider_stopped = 0;
inline constexpr std::int32_t provider_running = 1;
inline constexpr std::int32_t provider_paused = 2;

// BrelaStart(L"localhost", 0, 0)
using brela_start_function = std::int32_t(WINAPI*)(const wchar_t* server, std::uint32_t, std::uint32_t);
// BrelaStop()
using brela_stop_function = std::int32_t(WINAPI*)();
// BrelaGetProviderInfoList(&list, &count)
using brela_get_provider_info_list_function = std::int32_t(WINAPI*)(void** list, std::uint32_t* count);
// BrelaProviderResume, BrelaProviderStart, BrelaProviderStop(address of one record of the list)
using brela_provider_function = std::int32_t(WINAPI*)(void* record);

// The exports in the order the library resolves them.
inline constexpr const char* brela_export_names[] = {
    "BrelaStart",          "BrelaStop",          "BrelaGetProviderInfoList",
    "BrelaProviderResume", "BrelaProviderStart", "BrelaProviderStop",
};

}  // namespace ksn::engine
