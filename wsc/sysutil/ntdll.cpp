/*
 * Finds functions of ntdll by name at run time and uses one of them to learn a process's parent.
 * The public resolvers share one lookup, which raises an error instead of returning null, so their
 * results can be called without a check.
 */
#include "sysutil/ntdll.h"

#include "framework/exceptions.h"
#include "framework/raise.h"

namespace ksn::sysutil {
namespace {

// FARPROC is a function type of no particular signature; callers cast through void* to the real one.
FARPROC resolve(const char* export_name) {
    const char* module_name = "ntdll";
    // Takes no reference, so nothing has to be released; ntdll stays loaded for the life of the
    // process.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll");
    if (!ntdll)
        exceptions::raise_last_error("GetModuleHandleW (%s)", module_name);
    const FARPROC function = GetProcAddress(ntdll, export_name);
    if (!function)
        exceptions::raise_last_error("GetProcAddress (%s)", export_name);
    return function;
}

// PROCESS_BASIC_INFORMATION as the 32-bit system lays it out (24 bytes).
struct process_basic_information {
    LONG exit_status;
    void* peb_base_address;
    ULONG_PTR affinity_mask;
    LONG base_priority;
    ULONG_PTR unique_process_id;
    // The one field that parent_process_id reads.
    ULONG_PTR inherited_from_unique_process_id;
};

constexpr ULONG process_basic_information_class = 0;

}  // namespace

rtl_get_version_function resolve_rtl_get_version() {
    return reinterpret_cast<rtl_get_version_function>(reinterpret_cast<void*>(resolve("RtlGetVersion")));
}

nt_query_information_process_function resolve_nt_query_information_process() {
    return reinterpret_cast<nt_query_information_process_function>(
        reinterpret_cast<void*>(resolve("NtQueryInformationProcess")));
}

std::uint32_t parent_process_id(HANDLE process) {
    const auto query = resolve_nt_query_information_process();
    process_basic_information information = {};
    const LONG status =
        query(process, process_basic_information_class, &information, sizeof(information), nullptr);
    // An NTSTATUS failure is negative as a LONG: 0xC0000008 is -1073741816. It is thrown directly
    // because the native call reports through its result, not GetLastError.
    if (status < 0)
        throw exceptions::error(status, "Unable to retrieve basic process information!");
    // The parent may have ended already, and Windows may reuse its id.
    return static_cast<std::uint32_t>(information.inherited_from_unique_process_id);
}

}  // namespace ksn::sysutil
