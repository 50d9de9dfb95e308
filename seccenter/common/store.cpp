#include "store.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "instance_guid.h"
#include "standin_common/registry.h"
#include "text.h"

namespace seccenter {

namespace {

using ksn::sysutil::unique_hkey;
using namespace standin;

constexpr const wchar_t* mutex_name = L"Global\\SecurityCenterStandIn.Store";

std::wstring kind_key_path(product_kind kind) {
    return std::wstring(store_key_path) + L"\\Providers\\" + kind_name(kind);
}
// A record's key is named after its instance GUID.
std::wstring provider_key_path(product_kind kind, const std::wstring& instance_guid) {
    return kind_key_path(kind) + L"\\" + instance_guid;
}
std::wstring script_key_path() {
    return std::wstring(store_key_path) + L"\\Script";
}
std::wstring windows_key_path(const wchar_t* name) {
    return std::wstring(store_key_path) + L"\\Windows\\" + name;
}

// The caller must hold store_lock: the read and the write are separate calls, and two unlocked
// callers could both read 5 and both write 6. A missing counter counts as 0, so the first bump
// writes 1.
void bump_change_count() {
    const unique_hkey root = create_key(store_key_path);
    write_dword(root.get(), L"ChangeCount", read_dword(root.get(), L"ChangeCount").value_or(0) + 1);
}

// A registered record's key, or an empty handle when there is no such registration.
unique_hkey registered_key(product_kind kind, const std::wstring& instance_guid) {
    unique_hkey key = open_key(provider_key_path(kind, instance_guid), KEY_READ | KEY_WRITE);
    if (key && read_qword(key.get(), L"Registered") == 0)
        return {};
    return key;
}

provider_record read_record(product_kind kind, const std::wstring& instance_guid, HKEY key) {
    provider_record record;
    record.kind = kind;
    record.instance_guid = instance_guid;
    record.path = read_string(key, L"Path");
    record.display_name = read_string(key, L"DisplayName");
    record.interface_name = read_string(key, L"Interface");
    record.reporting_image = read_string(key, L"ReportingImage");
    record.registered = read_qword(key, L"Registered");
    record.last_change = read_qword(key, L"LastChange");
    record.state = read_dword(key, value_state);
    record.signatures_up_to_date = read_dword(key, value_signatures);
    record.scan_substatus = read_dword(key, value_scan_substatus);
    record.settings_substatus = read_dword(key, value_settings_substatus);
    record.protection_update_substatus = read_dword(key, value_protection_update_substatus);
    record.default_product_requests = read_dword(key, L"DefaultProductRequests").value_or(0);
    record.last_default_product_request = read_qword(key, L"LastDefaultProductRequest");
    return record;
}

bool same_guid(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

// Creates or opens the mutex without asking for ownership (FALSE), then waits for it, so that the
// first process and later ones acquire it the same way.
store_lock::store_lock() : mutex_(CreateMutexW(nullptr, FALSE, mutex_name)) {
    if (!mutex_)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW");
    const DWORD waited = WaitForSingleObject(mutex_.get(), INFINITE);
    // WAIT_ABANDONED also grants ownership, so it is accepted; throwing there would leave the
    // mutex owned, as the destructor of a half-built object does not run.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "WaitForSingleObject");
}

// Mutex ownership belongs to a thread, so the lock must be destroyed on the thread that built it.
// The release comes before the member's destructor closes the handle.
store_lock::~store_lock() {
    ReleaseMutex(mutex_.get());
}

std::vector<provider_record> read_providers(product_kind kind) {
    const store_lock lock;
    std::vector<provider_record> records;
    for (const std::wstring& guid : subkeys(kind_key_path(kind))) {
        if (const unique_hkey key = registered_key(kind, guid))
            records.push_back(read_record(kind, guid, key.get()));
    }
    std::stable_sort(records.begin(), records.end(), [](const provider_record& a, const provider_record& b) {
        return a.registered < b.registered;
    });
    return records;
}

std::vector<provider_record> read_providers() {
    const store_lock lock;
    std::vector<provider_record> records;
    for (const product_kind kind : all_kinds) {
        std::vector<provider_record> of_kind = read_providers(kind);
        records.insert(records.end(), std::make_move_iterator(of_kind.begin()),
                       std::make_move_iterator(of_kind.end()));
    }
    return records;
}

bool register_provider(product_kind kind, const std::wstring& image, const std::wstring& path,
                       const std::wstring& display_name, const std::wstring& interface_name) {
    const std::wstring guid = derived_instance_guid(kind, image);
    const store_lock lock;
    const unique_hkey key = create_key(provider_key_path(kind, guid));
    const bool registered = read_qword(key.get(), L"Registered") != 0;
    const bool changed = !registered || read_string(key.get(), L"Path") != path ||
                         read_string(key.get(), L"DisplayName") != display_name;
    const std::uint64_t now = now_ticks();
    write_string(key.get(), L"Path", path);
    write_string(key.get(), L"DisplayName", display_name);
    write_string(key.get(), L"Interface", interface_name);
    write_string(key.get(), L"ReportingImage", image);
    if (changed)
        write_qword(key.get(), L"LastChange", now);
    // Written last: a record counts as registered once its time is there. A record registered again keeps
    // the time it has been registered since, and its place in the list.
    if (!registered)
        write_qword(key.get(), L"Registered", now);
    if (changed)
        bump_change_count();
    return changed;
}

bool unregister_provider(product_kind kind, const std::wstring& image) {
    const std::wstring guid = derived_instance_guid(kind, image);
    const store_lock lock;
    if (!registered_key(kind, guid))
        return false;
    delete_tree(provider_key_path(kind, guid));
    bump_change_count();
    return true;
}

std::size_t forget_providers(product_kind kind, const std::wstring& instance_guid) {
    const store_lock lock;
    std::size_t forgotten = 0;
    for (const std::wstring& guid : subkeys(kind_key_path(kind))) {
        if (!instance_guid.empty() && !same_guid(guid, instance_guid))
            continue;
        if (registered_key(kind, guid))
            ++forgotten;
        delete_tree(provider_key_path(kind, guid));
    }
    if (forgotten)
        bump_change_count();
    return forgotten;
}

report_outcome report_values(product_kind kind, const std::wstring& image,
                             const std::vector<std::pair<const wchar_t*, DWORD>>& values) {
    const std::wstring guid = derived_instance_guid(kind, image);
    const store_lock lock;
    const unique_hkey key = registered_key(kind, guid);
    if (!key)
        return report_outcome::not_registered;
    bool changed = false;
    for (const auto& [name, value] : values) {
        if (read_dword(key.get(), name) == value)
            continue;
        write_dword(key.get(), name, value);
        changed = true;
    }
    if (!changed)
        return report_outcome::unchanged;
    write_qword(key.get(), L"LastChange", now_ticks());
    bump_change_count();
    return report_outcome::changed;
}

bool record_default_product_request(product_kind kind, const std::wstring& image) {
    const std::wstring guid = derived_instance_guid(kind, image);
    const store_lock lock;
    const unique_hkey key = registered_key(kind, guid);
    if (!key)
        return false;
    write_dword(key.get(), L"DefaultProductRequests",
                read_dword(key.get(), L"DefaultProductRequests").value_or(0) + 1);
    write_qword(key.get(), L"LastDefaultProductRequest", now_ticks());
    return true;
}

std::optional<DWORD> windows_product_script(const wchar_t* name) {
    const unique_hkey key = open_key(windows_key_path(name));
    return key ? read_dword(key.get(), L"Script") : std::nullopt;
}

void set_windows_product_script(const wchar_t* name, std::optional<DWORD> state) {
    const store_lock lock;
    if (state)
        write_dword(create_key(windows_key_path(name)).get(), L"Script", *state);
    else
        delete_value(windows_key_path(name), L"Script");
    bump_change_count();
}

std::uint64_t windows_product_shown_since(const wchar_t* name, DWORD state) {
    const store_lock lock;
    const unique_hkey key = create_key(windows_key_path(name));
    const std::uint64_t since = read_qword(key.get(), L"ShownSince");
    if (since != 0 && read_dword(key.get(), L"Shown") == state)
        return since;
    const std::uint64_t now = now_ticks();
    write_dword(key.get(), L"Shown", state);
    write_qword(key.get(), L"ShownSince", now);
    return now;
}

// Gives 0 when the store's key or the counter does not exist yet. One value is read, so there is
// no sequence for a lock to protect.
DWORD change_count() {
    const unique_hkey root = open_key(store_key_path);
    return root ? read_dword(root.get(), L"ChangeCount").value_or(0) : 0;
}

// A target without a key gives the default entry, all zeros, which consume_script handles like a
// script with nothing left.
script_entry read_script(const std::wstring& target) {
    const store_lock lock;
    script_entry entry;
    const unique_hkey key = open_key(script_key_path() + L"\\" + target);
    if (!key)
        return entry;
    entry.pending = read_dword(key.get(), L"Pending").value_or(0);
    entry.fail_count = read_dword(key.get(), L"FailCount").value_or(0);
    entry.fail_result = read_dword(key.get(), L"FailResult").value_or(0);
    entry.delay_ms = read_dword(key.get(), L"DelayMs").value_or(0);
    return entry;
}

void write_script(const std::wstring& target, const script_entry& entry) {
    const store_lock lock;
    const std::wstring path = script_key_path() + L"\\" + target;
    // fail_result does not count towards keeping an entry: with both counts and the delay at 0 it
    // could never be used, so the key is deleted.
    if (entry.empty()) {
        delete_tree(path);
        return;
    }
    const unique_hkey key = create_key(path);
    write_dword(key.get(), L"Pending", entry.pending);
    write_dword(key.get(), L"FailCount", entry.fail_count);
    write_dword(key.get(), L"FailResult", entry.fail_result);
    write_dword(key.get(), L"DelayMs", entry.delay_ms);
}

std::vector<std::pair<std::wstring, script_entry>> read_scripts() {
    const store_lock lock;
    std::vector<std::pair<std::wstring, script_entry>> result;
    // read_script takes the lock again for each name; the outer lock keeps the list of names and
    // their entries in step.
    for (const std::wstring& name : subkeys(script_key_path()))
        result.emplace_back(name, read_script(name));
    return result;
}

void clear_scripts() {
    const store_lock lock;
    delete_tree(script_key_path());
}

// Reading, counting down and writing back happen under one lock, so that two callers cannot use up
// the same count. With pending 2 and fail_count 1, three calls get E_PENDING, E_PENDING and
// fail_result; the fourth gets no answer.
script_decision consume_script(const std::wstring& interface_name, const std::wstring& method) {
    const store_lock lock;
    script_decision decision;
    const std::wstring specific = interface_name + L"." + method;
    script_entry specific_entry = read_script(specific);
    script_entry method_entry = read_script(method);
    // The delays are not added up: 50 for the specific entry and 200 for the method gives 50, and
    // 0 for the specific entry gives 200. Taken before the counts are used, the delay applies with
    // or without an answer.
    decision.delay_ms = specific_entry.delay_ms ? specific_entry.delay_ms : method_entry.delay_ms;
    const std::pair<const std::wstring*, script_entry*> order[] = {{&specific, &specific_entry},
                                                                   {&method, &method_entry}};
    for (const auto& [target, entry] : order) {
        if (entry->pending > 0) {
            --entry->pending;
            decision.answer = E_PENDING;
        } else if (entry->fail_count > 0) {
            --entry->fail_count;
            decision.answer = static_cast<HRESULT>(entry->fail_result);
        } else {
            // An entry with only a delay, or none at all, lets the search go on to the method's
            // entry.
            continue;
        }
        // Writes back only the entry that answered, then stops, so one call uses up at most one
        // count. When the last count goes and no delay is set, write_script removes the entry.
        write_script(*target, *entry);
        break;
    }
    return decision;
}

bool default_product_enforced() {
    const unique_hkey root = open_key(store_key_path);
    return root && read_dword(root.get(), L"DefaultProductEnforced").value_or(0) != 0;
}

void set_default_product_enforced(bool enforced) {
    const store_lock lock;
    write_dword(create_key(store_key_path).get(), L"DefaultProductEnforced", enforced ? 1 : 0);
}

bool caller_check_enabled() {
    const unique_hkey root = open_key(store_key_path);
    // A missing key or value means enabled, so the check is off only when a 0 was stored.
    return !root || read_dword(root.get(), L"CallerCheck").value_or(1) != 0;
}

void set_caller_check_enabled(bool enabled) {
    const store_lock lock;
    write_dword(create_key(store_key_path).get(), L"CallerCheck", enabled ? 1 : 0);
}

void reset_store() {
    const store_lock lock;
    const unique_hkey root = open_key(store_key_path);
    const DWORD changes = root ? read_dword(root.get(), L"ChangeCount").value_or(0) : 0;
    delete_tree(std::wstring(store_key_path) + L"\\Providers");
    delete_tree(script_key_path());
    delete_tree(std::wstring(store_key_path) + L"\\Wmi");
    delete_tree(std::wstring(store_key_path) + L"\\Health");
    delete_tree(std::wstring(store_key_path) + L"\\Windows");
    const unique_hkey fresh = create_key(store_key_path);
    RegDeleteValueW(fresh.get(), L"DefaultProductEnforced");
    RegDeleteValueW(fresh.get(), L"CallerCheck");
    // The counter keeps growing across a reset, so that watchers see the providers go.
    write_dword(fresh.get(), L"ChangeCount", changes + 1);
}

}  // namespace seccenter
