/*
 * Keeps providers, scripted answers, settings and a change counter as registry values under
 * store_key_path, so that processes share them. Provider functions find their key through
 * registered_key, which treats a key with a zero Registered time as absent, and those that change
 * a provider finish with bump_change_count. Scripts and settings do not move the counter, but
 * reset_store does. store_lock covers the sequences of several registry accesses; it nests within
 * a thread, which read_scripts and consume_script need when they call read_script. The getters of
 * a single value (change_count and the two setting getters) take no lock.
 */
#include "store.h"

#include <rpc.h>

#include <system_error>

#include "standin_common/registry.h"
#include "text.h"

namespace seccenter {

namespace {

using ksn::sysutil::unique_hkey;
using namespace standin;

constexpr const wchar_t* mutex_name = L"Global\\SecurityCenterStandIn.Store";

std::wstring provider_key_path(product_kind kind) {
    return std::wstring(store_key_path) + L"\\Providers\\" + kind_name(kind);
}
std::wstring script_key_path() {
    return std::wstring(store_key_path) + L"\\Script";
}

// "{3c8e2f60-...}": a new GUID in lower case, as Security Center shows instance GUIDs.
std::wstring new_instance_guid() {
    GUID guid{};
    if (UuidCreate(&guid) != RPC_S_OK)
        throw std::system_error(static_cast<int>(ERROR_GEN_FAILURE), std::system_category(), "UuidCreate");
    return format(L"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2, guid.Data3,
                  guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
}

// The caller must hold store_lock: the read and the write are separate calls, and two unlocked
// callers could both read 5 and both write 6. A missing counter counts as 0, so the first bump
// writes 1.
void bump_change_count() {
    const unique_hkey root = create_key(store_key_path);
    write_dword(root.get(), L"ChangeCount", read_dword(root.get(), L"ChangeCount").value_or(0) + 1);
}

// A registered provider's key, or an empty handle when the provider is not registered.
unique_hkey registered_key(product_kind kind) {
    // Opened for writing as well as reading, because report_values and
    // record_default_product_request write through the returned handle.
    unique_hkey key = open_key(provider_key_path(kind), KEY_READ | KEY_WRITE);
    // The key alone proves nothing: register_provider creates it first and fills in Registered
    // last, so a registration cut short leaves a key that must still count as absent.
    if (key && read_qword(key.get(), L"Registered") == 0)
        return {};
    return key;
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

// Holds the lock over all the reads, so that the record cannot mix values from before and after
// another process's locked update.
std::optional<provider_record> read_provider(product_kind kind) {
    const store_lock lock;
    const unique_hkey key = registered_key(kind);
    if (!key)
        return std::nullopt;
    provider_record record;
    record.kind = kind;
    record.path = read_string(key.get(), L"Path");
    record.display_name = read_string(key.get(), L"DisplayName");
    record.interface_name = read_string(key.get(), L"Interface");
    record.reporting_image = read_string(key.get(), L"ReportingImage");
    record.instance_guid = read_string(key.get(), L"InstanceGuid");
    record.registered = read_qword(key.get(), L"Registered");
    record.last_change = read_qword(key.get(), L"LastChange");
    record.state = read_dword(key.get(), value_state);
    record.signatures_up_to_date = read_dword(key.get(), value_signatures);
    record.scan_substatus = read_dword(key.get(), value_scan_substatus);
    record.settings_substatus = read_dword(key.get(), value_settings_substatus);
    record.protection_update_substatus = read_dword(key.get(), value_protection_update_substatus);
    record.default_product_requests = read_dword(key.get(), L"DefaultProductRequests").value_or(0);
    record.last_default_product_request = read_qword(key.get(), L"LastDefaultProductRequest");
    return record;
}

void register_provider(product_kind kind, const std::wstring& path, const std::wstring& display_name,
                       const std::wstring& interface_name, const std::wstring& reporting_image) {
    const store_lock lock;
    const unique_hkey key = create_key(provider_key_path(kind));
    // One time serves both LastChange and Registered, so the two are equal right after a
    // registration.
    const std::uint64_t now = now_ticks();
    write_string(key.get(), L"Path", path);
    write_string(key.get(), L"DisplayName", display_name);
    write_string(key.get(), L"Interface", interface_name);
    write_string(key.get(), L"ReportingImage", reporting_image);
    // Must run before Registered is written below, since that value tells a renewed registration
    // from a new one. A renewed one keeps its GUID; one with Registered at 0, or with no GUID
    // stored, gets a new one.
    if (read_qword(key.get(), L"Registered") == 0 || read_string(key.get(), L"InstanceGuid").empty())
        write_string(key.get(), L"InstanceGuid", new_instance_guid());
    write_qword(key.get(), L"LastChange", now);
    // Written last: a provider counts as registered once its time is there.
    write_qword(key.get(), L"Registered", now);
    bump_change_count();
}

// Deletes the whole key, reported values and GUID included, so a later registration starts afresh.
// The handle from registered_key is a temporary, already closed when delete_tree runs.
bool unregister_provider(product_kind kind) {
    const store_lock lock;
    if (!registered_key(kind))
        return false;
    delete_tree(provider_key_path(kind));
    bump_change_count();
    return true;
}

bool report_values(product_kind kind, const std::vector<std::pair<const wchar_t*, DWORD>>& values) {
    const store_lock lock;
    const unique_hkey key = registered_key(kind);
    if (!key)
        return false;
    // Written in the order given, so a name listed twice ends with its last value. An empty list
    // still updates LastChange and the counter.
    for (const auto& [name, value] : values)
        write_dword(key.get(), name, value);
    write_qword(key.get(), L"LastChange", now_ticks());
    bump_change_count();
    return true;
}

bool record_default_product_request(product_kind kind) {
    const store_lock lock;
    const unique_hkey key = registered_key(kind);
    if (!key)
        return false;
    const std::uint64_t now = now_ticks();
    write_dword(key.get(), L"DefaultProductRequests",
                read_dword(key.get(), L"DefaultProductRequests").value_or(0) + 1);
    write_qword(key.get(), L"LastDefaultProductRequest", now);
    write_qword(key.get(), L"LastChange", now);
    bump_change_count();
    return true;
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

// Removes subtrees and single values rather than the root key, and reads the counter before
// deleting anything. With the counter at 7 it ends at 8, never back at a number a watcher may
// already have seen.
void reset_store() {
    const store_lock lock;
    const unique_hkey root = open_key(store_key_path);
    const DWORD changes = root ? read_dword(root.get(), L"ChangeCount").value_or(0) : 0;
    delete_tree(std::wstring(store_key_path) + L"\\Providers");
    delete_tree(script_key_path());
    delete_tree(std::wstring(store_key_path) + L"\\Wmi");
    delete_tree(std::wstring(store_key_path) + L"\\Health");
    const unique_hkey fresh = create_key(store_key_path);
    // Deleting the two values brings back their defaults, not enforced and check on. The results
    // are ignored because a value that was never set is no failure here.
    RegDeleteValueW(fresh.get(), L"DefaultProductEnforced");
    RegDeleteValueW(fresh.get(), L"CallerCheck");
    // The counter keeps growing across a reset, so that watchers see the providers go.
    write_dword(fresh.get(), L"ChangeCount", changes + 1);
}

}  // namespace seccenter
