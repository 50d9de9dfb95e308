/*
 * Keeps the simulated state in registry values under one key, so processes share it without
 * talking to each other. Absent values stand for defaults: the installed providers, a stopped
 * firewall and no script. Scripted answers live in a subkey, which lets clear_scripts drop them
 * all by deleting that key. Apart from reset_state, the functions here take no lock themselves, so
 * a caller that combines several of them holds a state_lock around the sequence.
 */
#include "state.h"

#include <cwchar>
#include <system_error>

#include "standin_common/registry.h"

namespace suite_standin {

namespace {

using ksn::sysutil::unique_hkey;
using namespace standin;

// The Global prefix makes the mutex one object for all sessions, so a service and a desktop
// program exclude each other.
constexpr const wchar_t* mutex_name = L"Global\\SuiteStandIn.State";
constexpr const wchar_t* providers_value = L"Providers";
constexpr const wchar_t* firewall_value = L"FirewallRunning";
// Stored in the Script subkey beside the scripted statuses, unlike the two values above.
constexpr const wchar_t* null_list_value = L"NullProviderList";

std::wstring script_key_path() {
    return std::wstring(state_key_path) + L"\\Script";
}

// A key that cannot be opened reads the same as an absent value.
std::optional<DWORD> read_dword(const std::wstring& path, const wchar_t* name) {
    const unique_hkey key = open_key(path);
    return key ? standin::read_dword(key.get(), name) : std::nullopt;
}

// The temporary key handle stays open until the full expression ends, so it outlives the write.
void write_dword(const std::wstring& path, const wchar_t* name, DWORD value) {
    standin::write_dword(create_key(path).get(), name, value);
}

// One provider per string of the multi-string value: the state as a decimal number, a blank, the name.
std::vector<provider> parse_providers(const std::wstring& data) {
    std::vector<provider> providers;
    std::size_t start = 0;
    // An empty string marks the end of the list, so parsing stops there even if more data follows.
    while (start < data.size() && data[start]) {
        const std::size_t end = data.find(L'\0', start);
        const std::wstring item = data.substr(start, end - start);
        start = end == std::wstring::npos ? data.size() : end + 1;
        // Only the first blank separates, so names may contain blanks: "2 Mail Shield" gives state
        // 2 and name "Mail Shield". An item without a blank is dropped.
        const std::size_t blank = item.find(L' ');
        if (blank == std::wstring::npos)
            continue;
        providers.push_back(
            {item.substr(blank + 1), static_cast<std::int32_t>(std::wcstol(item.c_str(), nullptr, 10))});
    }
    return providers;
}

}  // namespace

// Creates the mutex or opens the existing one, then waits up to 30 seconds for it. If this throws,
// the destructor does not run, so a mutex that was not obtained is not released.
state_lock::state_lock() : mutex_(CreateMutexW(nullptr, FALSE, mutex_name)) {
    if (!mutex_)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW");
    // A holder that died leaves the mutex abandoned: the state stays readable (each value is written in
    // one call), so the next owner takes it over.
    const DWORD waited = WaitForSingleObject(mutex_.get(), 30000);
    // A timeout does not set the last error, so WAIT_TIMEOUT itself serves as the error code.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        throw std::system_error(static_cast<int>(waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError()),
                                std::system_category(), "WaitForSingleObject");
}

// Must run on the thread that constructed the lock. The handle is closed after this body, when
// mutex_ is destroyed.
state_lock::~state_lock() {
    ReleaseMutex(mutex_.get());
}

std::vector<provider> installed_providers() {
    return {{L"FileSystemShield", 0}, {L"MailShield", 1}, {L"WebShield", 1}};
}

// The defaults apply only while the key or value is missing. A stored empty list reads back as
// empty.
std::vector<provider> read_providers() {
    const unique_hkey key = open_key(state_key_path);
    if (!key)
        return installed_providers();
    const std::optional<std::wstring> data = standin::read_raw(key.get(), providers_value);
    if (!data)
        return installed_providers();
    return parse_providers(*data);
}

// Replaces the whole list. WebShield in state 1 becomes "1 WebShield" with its terminator, and one
// more terminator closes the list.
void write_providers(const std::vector<provider>& providers) {
    std::wstring data;
    for (const provider& p : providers) {
        data += std::to_wstring(p.state) + L" " + p.name;
        data += L'\0';
    }
    data += L'\0';
    standin::write_multi_string(create_key(state_key_path).get(), providers_value, data);
}

std::wstring state_name(std::int32_t state) {
    switch (state) {
        case 0:
            return L"stopped";
        case 1:
            return L"running";
        case 2:
            return L"paused";
    }
    return std::to_wstring(state);
}

// Tries the names in any letter case, then a decimal number that must fill the whole text: "7"
// gives 7, "7x" gives nothing. Empty text needs its own check, since wcstol would stop at its
// terminator and look successful.
std::optional<std::int32_t> state_from_name(const std::wstring& name) {
    for (std::int32_t state = 0; state <= 2; ++state) {
        if (CompareStringOrdinal(name.c_str(), -1, state_name(state).c_str(), -1, TRUE) == CSTR_EQUAL)
            return state;
    }
    wchar_t* end = nullptr;
    const long value = std::wcstol(name.c_str(), &end, 10);
    if (name.empty() || *end)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool firewall_running() {
    return read_dword(state_key_path, firewall_value).value_or(0) != 0;
}

void set_firewall_running(bool running) {
    write_dword(state_key_path, firewall_value, running ? 1 : 0);
}

// Returns the table's spelling, so callers can compare the result with == and use it as the value
// name.
std::wstring scriptable_call(const std::wstring& name) {
    for (const wchar_t* call : scriptable_calls) {
        if (CompareStringOrdinal(name.c_str(), -1, call, -1, TRUE) == CSTR_EQUAL)
            return call;
    }
    return {};
}

std::int32_t scripted_status(const wchar_t* call) {
    return static_cast<std::int32_t>(read_dword(script_key_path(), call).value_or(0));
}

// Storing 0 would mean the same as no script, so the value is deleted instead. Negative statuses
// survive the DWORD: -1 is stored as 0xFFFFFFFF and read back as -1.
void set_scripted_status(const std::wstring& call, std::int32_t status) {
    if (status == 0)
        delete_value(script_key_path(), call.c_str());
    else
        write_dword(script_key_path(), call.c_str(), static_cast<DWORD>(status));
}

bool null_list_scripted() {
    return read_dword(script_key_path(), null_list_value).value_or(0) != 0;
}

void set_null_list(bool null_list) {
    if (null_list)
        write_dword(script_key_path(), null_list_value, 1);
    else
        delete_value(script_key_path(), null_list_value);
}

std::vector<std::pair<std::wstring, std::int32_t>> scripted_statuses() {
    std::vector<std::pair<std::wstring, std::int32_t>> result;
    for (const wchar_t* call : scriptable_calls) {
        if (const std::int32_t status = scripted_status(call))
            result.emplace_back(call, status);
    }
    return result;
}

// Removes the null-list flag together with the statuses. A key that does not exist is already
// clear.
void clear_scripts() {
    const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, script_key_path().c_str());
    if (status != ERROR_FILE_NOT_FOUND)
        check_status(status, "RegDeleteKeyW");
}

// One lock covers the three steps, so others that take the lock do not see a half-reset state. The
// journal is left alone.
void reset_state() {
    const state_lock lock;
    clear_scripts();
    write_providers(installed_providers());
    set_firewall_running(false);
}

}  // namespace suite_standin
