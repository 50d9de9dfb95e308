#pragma once
// Entry points of ntdll looked up at run time, and what the library asks them.

#include <windows.h>

#include <cstdint>

namespace ksn::sysutil {

// RtlGetVersion: the true system version, whatever the process's compatibility settings say. Callers set
// the record's dwOSVersionInfoSize to sizeof(RTL_OSVERSIONINFOEXW) (284).
using rtl_get_version_function = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW* version);
using nt_query_information_process_function = LONG(WINAPI*)(HANDLE process, ULONG information_class,
                                                            void* information, ULONG length,
                                                            ULONG* return_length);

// Looked up on every call; a missing module raises "GetModuleHandleW (%s)", a missing export
// "GetProcAddress (%s)".
rtl_get_version_function resolve_rtl_get_version();
nt_query_information_process_function resolve_nt_query_information_process();

// The id of the process that created `process`. A failed query raises its NTSTATUS with "Unable to
// retrieve basic process information!".
std::uint32_t parent_process_id(HANDLE process);

}  // namespace ksn::sysutil
