#pragma once
// The values in the stand-in self-protection driver's service key
// (HKLM\System\CurrentControlSet\Services\<service>): how an installer or a test steers the driver, and
// the counters it keeps there. The driver reads its steering values on every request, except Brand and
// Devices, which it reads when it starts. Freestanding, so that the driver can include it.

namespace ksn::spdriver {

// DWORD: whose devices the driver publishes, 1 the first brand's, 2 the second brand's (default 1).
inline constexpr const wchar_t* brand_value = L"Brand";
// DWORD: which devices it publishes, a mask of the bits below (default all three).
inline constexpr const wchar_t* devices_value = L"Devices";
inline constexpr unsigned long handler_device_bit = 1;
inline constexpr unsigned long open_device_bit = 2;
inline constexpr unsigned long main_device_bit = 4;

// REG_MULTI_SZ: folders whose processes are trusted (a process whose image lies in one of them or below),
// as DOS paths such as "C:\Program Files\Orvik Software\Orvik". The installer sets the program folder.
inline constexpr const wchar_t* trusted_folders_value = L"TrustedFolders";
// REG_MULTI_SZ: process ids, in decimal, that are trusted whatever their image.
inline constexpr const wchar_t* trusted_process_ids_value = L"TrustedProcessIds";
// DWORD: when present, the answer to every trust request, without looking at the process.
inline constexpr const wchar_t* answer_value = L"Answer";
// DWORD: when present and below 4, the number of bytes of the answer that the trust request returns.
inline constexpr const wchar_t* answer_length_value = L"AnswerLength";
// DWORD: when present and an error status (0xC0000000 and above), the NTSTATUS with which the trust
// request fails; any other value (success, STATUS_PENDING, a warning) fails nothing.
inline constexpr const wchar_t* trust_status_value = L"TrustStatus";
// DWORD: the same for the dump notification.
inline constexpr const wchar_t* dump_status_value = L"DumpStatus";

// DWORD, written by the driver when it starts: the NTSTATUS its start ended with.
inline constexpr const wchar_t* start_status_value = L"StartStatus";

// Counters, DWORD, written by the driver. A test resets one by deleting it.
inline constexpr const wchar_t* trust_queries_value = L"TrustQueries";                 // trust requests
inline constexpr const wchar_t* last_queried_process_value = L"LastQueriedProcessId";  // their last input
inline constexpr const wchar_t* dump_notifications_value = L"DumpNotifications";       // dump notifications
// Handles open on each device now (set to 0 when the driver starts).
inline constexpr const wchar_t* handler_handles_value = L"HandlerHandles";
inline constexpr const wchar_t* open_handles_value = L"OpenHandles";
inline constexpr const wchar_t* main_handles_value = L"MainHandles";

}  // namespace ksn::spdriver
