// ksnData.dll, the stand-in firewall library: ksnGetFirewall hands out one firewall object whose 21st
// operation starts the firewall (kept in the stand-ins' state), ksnFreeFirewall ends it. Every call is
// journaled with its process and arguments; scripted statuses are answered instead of doing the call.
// No exception leaves an export.
#include <windows.h>

#include <type_traits>

#include "ksn/firewall/ksn_data.h"
#include "standin/journal.h"
#include "standin/state.h"

namespace {

using namespace ksn::firewall;
using suite_standin::journal_call_noexcept;

constexpr const wchar_t* component = L"ksnData";

std::int32_t answer(const wchar_t* call, const std::wstring& arguments, std::int32_t status) {
    journal_call_noexcept(component, call, arguments, std::to_wstring(status));
    return status;
}

std::int32_t WINAPI start_firewall(firewall_object*, std::int32_t argument) {
    constexpr const wchar_t* call = L"firewall.start";
    const std::wstring arguments = std::to_wstring(argument);
    try {
        if (const std::int32_t scripted = suite_standin::scripted_status(call))
            return answer(call, arguments, scripted);
        suite_standin::set_firewall_running(true);
        return answer(call, arguments, 0);
    } catch (...) {
        return answer(call, arguments, ERROR_INTERNAL_ERROR);
    }
}

// The firewall library's other operations: the library calls none of them, so each is left empty.
firewall_operations make_operations() {
    firewall_operations operations{};
    operations.start = start_firewall;
    return operations;
}

const firewall_operations operations = make_operations();
firewall_object the_firewall{&operations};

}  // namespace

extern "C" {

std::int32_t WINAPI ksnGetFirewall(std::int32_t reserved, firewall_object** object) {
    constexpr const wchar_t* call = L"ksnGetFirewall";
    const std::wstring arguments = std::to_wstring(reserved);
    try {
        if (!object)
            return answer(call, arguments + L", null", ERROR_INVALID_PARAMETER);
        if (const std::int32_t scripted = suite_standin::scripted_status(call))
            return answer(call, arguments, scripted);
        *object = &the_firewall;
        return answer(call, arguments, 0);
    } catch (...) {
        return answer(call, arguments, ERROR_INTERNAL_ERROR);
    }
}

std::int32_t WINAPI ksnFreeFirewall(std::int32_t reserved) {
    return answer(L"ksnFreeFirewall", std::to_wstring(reserved), 0);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        journal_call_noexcept(component, L"load", L"", L"");
    else if (reason == DLL_PROCESS_DETACH && !reserved)
        journal_call_noexcept(component, L"unload", L"", L"");
    return TRUE;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&ksnGetFirewall), ksn_get_firewall_function>);
static_assert(std::is_same_v<decltype(&ksnFreeFirewall), ksn_free_firewall_function>);
