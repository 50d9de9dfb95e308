#pragma once
// The Security Center's state, shared by every process of the prefix: the registered providers, the
// scripted behaviour and the change counter, kept in the registry under HKLM\SOFTWARE\SecurityCenterStandIn.
// Every read-modify-write happens under `store_lock`, a named mutex, so that concurrent callers in any
// number of threads and processes never lose an update. Failures raise std::system_error.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "product_kind.h"
#include "ksn/sysutil/scoped_handle.h"

namespace seccenter {

inline constexpr const wchar_t* store_key_path = L"SOFTWARE\\SecurityCenterStandIn";

// Holds the store's named mutex (recursive within a thread). A holder that died leaves it abandoned; the
// next owner takes it over, the store stays readable because each value is written in one call.
class store_lock {
public:
    store_lock();
    ~store_lock();
    store_lock(const store_lock&) = delete;
    store_lock& operator=(const store_lock&) = delete;

private:
    ksn::sysutil::unique_handle mutex_;
};

// One registered provider as Security Center shows it. Security Center keeps one record per product and
// kind, side by side: a product is known by the image of the process that registered it (the stand-in's
// assumption, see instance_guid.h), and its calls act on its own record only. Values not reported yet are
// empty.
struct provider_record {
    product_kind kind{};
    std::wstring path;
    std::wstring display_name;
    std::wstring interface_name;    // the interface it was registered through
    std::wstring reporting_image;   // the image of the process that registered it: the product's identity
    std::wstring instance_guid;     // "{...}", derived from the kind and the identity (instance_guid.h)
    std::uint64_t registered = 0;   // FILETIME ticks: registered since
    std::uint64_t last_change = 0;  // the last change of what Security Center shows of it
    std::optional<DWORD> state;
    std::optional<DWORD> signatures_up_to_date;
    std::optional<DWORD> scan_substatus;
    std::optional<DWORD> settings_substatus;
    std::optional<DWORD> protection_update_substatus;
    DWORD default_product_requests = 0;
    std::uint64_t last_default_product_request = 0;
};

// Reported values of a provider (registry value names).
inline constexpr const wchar_t* value_state = L"State";
inline constexpr const wchar_t* value_signatures = L"SignaturesUpToDate";
inline constexpr const wchar_t* value_scan_substatus = L"ScanSubstatus";
inline constexpr const wchar_t* value_settings_substatus = L"SettingsSubstatus";
inline constexpr const wchar_t* value_protection_update_substatus = L"ProtectionUpdateSubstatus";

// Every record of the kind, in the order they were registered.
std::vector<provider_record> read_providers(product_kind kind);
// Every record, antivirus first, then antispyware and firewall.
std::vector<provider_record> read_providers();
// Records a registration of the product registered from `image` (path, name, interface, time). The same
// product registering again replaces its own record and keeps its reported values and its instance GUID;
// another product gets a record of its own. Answers whether what Security Center shows changed (a new
// record, another path or name): only then is the change counter bumped.
bool register_provider(product_kind kind, const std::wstring& image, const std::wstring& path,
                       const std::wstring& display_name, const std::wstring& interface_name);
// Forgets the product's record; false when it was not registered.
bool unregister_provider(product_kind kind, const std::wstring& image);
// Forgets the kind's records, every one or the one whose instance GUID is given (any letter case), as a
// Windows update may; answers how many were forgotten.
std::size_t forget_providers(product_kind kind, const std::wstring& instance_guid = {});

enum class report_outcome { not_registered, unchanged, changed };
// Stores reported values of the product's record. Only values that differ from those stored move its
// last change and bump the change counter: an identical report changes nothing Security Center shows.
report_outcome report_values(product_kind kind, const std::wstring& image,
                             const std::vector<std::pair<const wchar_t*, DWORD>>& values);
// Counts a default-product request of the product's antivirus record; false when it is not registered.
// A request changes neither the product's state nor its health: its last change stays.
bool record_default_product_request(product_kind kind, const std::wstring& image);

// Windows' own products (windows_products.h) by their names in the store ("WindowsDefender",
// "WindowsFirewall"): what a script made of them, and since when the state now shown has been shown.
inline constexpr DWORD windows_product_absent = 4;  // the script's value for "Windows lists none"
// The scripted state (a WSC_SECURITY_PRODUCT_STATE, or windows_product_absent); nothing when the product
// follows Windows (its service, the other products).
std::optional<DWORD> windows_product_script(const wchar_t* name);
// Sets or (nothing) clears the script; bumps the change counter.
void set_windows_product_script(const wchar_t* name, std::optional<DWORD> state);
// Notes the state now shown of the product and answers when it began to be shown (FILETIME ticks): the
// time it was first noted in this state.
std::uint64_t windows_product_shown_since(const wchar_t* name, DWORD state);

// Grows with every change of the providers; wscapi compares it to notice changes.
DWORD change_count();

// Scripted behaviour of one target: a method name ("UpdateStatus") for every interface, or
// "Interface.Method" ("IWscASStatus.UpdateStatus") for one.
struct script_entry {
    DWORD pending = 0;      // answer E_PENDING to this many more calls
    DWORD fail_count = 0;   // then answer fail_result to this many more calls
    DWORD fail_result = 0;  // an HRESULT
    DWORD delay_ms = 0;     // added to every call
    bool empty() const { return pending == 0 && fail_count == 0 && delay_ms == 0; }
};
script_entry read_script(const std::wstring& target);
void write_script(const std::wstring& target, const script_entry& entry);  // an empty entry is removed
std::vector<std::pair<std::wstring, script_entry>> read_scripts();
void clear_scripts();

// What a call of interface_name.method is told by the script: its delay and, when a pending or failure
// count is left, the answer to give (the count is used up). The specific entry is used before the one of
// the method.
struct script_decision {
    DWORD delay_ms = 0;
    std::optional<HRESULT> answer;
};
script_decision consume_script(const std::wstring& interface_name, const std::wstring& method);

// The answer of IsDefaultProductEnforced (false until configured).
bool default_product_enforced();
void set_default_product_enforced(bool enforced);

// Whether the ISV server checks its caller's image (on until turned off; a reset turns it on again).
bool caller_check_enabled();
void set_caller_check_enabled(bool enabled);

// Forgets every provider, WMI instance, script and setting, Windows' own products' scripts included (the
// journal is separate).
void reset_store();

}  // namespace seccenter
