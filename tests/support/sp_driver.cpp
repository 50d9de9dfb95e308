/*
 * Steers a driver service through the registry values of its service key and through the service
 * control manager, and makes or removes DOS device links with ntdll calls. An sp_driver holds the
 * key open for its whole life, while each service operation opens its own service handle and polls
 * until the wanted state shows. The flag disturbed_ ties the methods together: stop, start_error
 * and a write to the devices value set it, nothing resets it, and the destructor restarts the
 * service if it is set. If the key cannot be opened, key_ stays null and the destructor does
 * nothing.
 */
#include "support/sp_driver.h"

#include "spdriver_settings.h"

#include <gtest/gtest.h>
#include <winternl.h>

#include <chrono>
#include <memory>
#include <thread>

namespace wsc_test {

namespace {

namespace settings = ksn::spdriver;

struct service_handle_closer {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using service_handle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, service_handle_closer>;

// Failures are recorded here, so callers only test for an empty handle. The service handle stays
// valid after the manager handle closes on return.
service_handle open_service(const std::wstring& name) {
    const service_handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        ADD_FAILURE() << "OpenSCManagerW failed: " << GetLastError();
        return {};
    }
    service_handle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service)
        ADD_FAILURE() << "OpenServiceW failed: " << GetLastError();
    return service;
}

// Polls 100 times with 50 ms between, about five seconds in all. A failed query counts as not
// there yet.
bool wait_for_state(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < 100; ++i) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// What clear() deletes. The trusted folders value is left out on purpose of order: the destructor
// writes it back just before calling clear(), which would otherwise delete it again.
const wchar_t* const values_cleared[] = {
    settings::devices_value,       settings::trusted_process_ids_value,  settings::answer_value,
    settings::answer_length_value, settings::trust_status_value,         settings::dump_status_value,
    settings::trust_queries_value, settings::last_queried_process_value, settings::dump_notifications_value,
};

}  // namespace

sp_driver::sp_driver(std::wstring service) : service_(std::move(service)) {
    const std::wstring path = L"System\\CurrentControlSet\\Services\\" + service_;
    const LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    if (status != ERROR_SUCCESS) {
        ADD_FAILURE() << "the key of driver service " << std::string(service_.begin(), service_.end())
                      << " cannot be opened: " << status;
        key_ = nullptr;
        return;
    }
    // The first query passes no buffer and yields the size in bytes; the second fills a buffer of
    // that size. If the value is absent, installed_folders_ stays empty and the destructor writes
    // an empty list.
    DWORD size = 0;
    if (RegQueryValueExW(key_, settings::trusted_folders_value, nullptr, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        std::wstring text(size / sizeof(wchar_t), L'\0');
        RegQueryValueExW(key_, settings::trusted_folders_value, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(text.data()), &size);
        // A multi-string value is a run of null-ended strings closed by an empty one, so
        // C:\A\0C:\B\0\0 gives two folders and the loop stops at the second null in a row.
        for (const wchar_t* p = text.c_str(); *p; p += wcslen(p) + 1)
            installed_folders_.emplace_back(p);
    }
    clear();
}

// The order matters: the values are put back and cleared before the restart, so that the driver
// does not come up with the test's devices value, and the key is closed last because set and clear
// write through it.
sp_driver::~sp_driver() {
    if (!key_)
        return;
    set(settings::trusted_folders_value, installed_folders_);
    clear();
    if (disturbed_)
        restart();
    RegCloseKey(key_);
}

void sp_driver::clear() {
    for (const wchar_t* name : values_cleared)
        RegDeleteValueW(key_, name);
}

void sp_driver::set(const wchar_t* name, DWORD value) {
    // The std::wstring makes this a comparison of the texts instead of the pointers. The flag is
    // set before the write, so the restart follows whatever the write answers.
    if (name == std::wstring(settings::devices_value))
        disturbed_ = true;
    const LSTATUS status =
        RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    EXPECT_EQ(status, ERROR_SUCCESS) << "setting a driver value failed";
}

// Packs the strings as REG_MULTI_SZ, with the size in bytes and the closing null included. The
// strings a and b become a\0b\0\0, five characters or 10 bytes; an empty list is a single null.
void sp_driver::set(const wchar_t* name, const std::vector<std::wstring>& strings) {
    std::wstring block;
    for (const std::wstring& text : strings) {
        block += text;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    const LSTATUS status =
        RegSetValueExW(key_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                       static_cast<DWORD>(block.size() * sizeof(wchar_t)));
    EXPECT_EQ(status, ERROR_SUCCESS) << "setting a driver value failed";
}

// The result is ignored, so removing a value that is not there passes quietly.
void sp_driver::remove(const wchar_t* name) {
    RegDeleteValueW(key_, name);
}

// A value of another type, or one too large for a DWORD, is answered as absent.
std::optional<DWORD> sp_driver::read(const wchar_t* name) const {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// An absent value already matches an expected 0, so that case returns on the first read without
// waiting.
DWORD sp_driver::wait_for(const wchar_t* name, DWORD expected) const {
    DWORD value = 0;
    for (int i = 0; i < 40; ++i) {
        value = read(name).value_or(0);
        if (value == expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return value;
}

void sp_driver::stop() {
    // Set before anything can fail, so that the destructor brings the driver back even after a
    // stop that went wrong halfway.
    disturbed_ = true;
    const service_handle service = open_service(service_);
    if (!service)
        return;
    SERVICE_STATUS status{};
    // A driver that is already stopped is fine here; the wait below then succeeds at once.
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        ADD_FAILURE() << "stopping the driver failed: " << GetLastError();
    EXPECT_TRUE(wait_for_state(service.get(), SERVICE_STOPPED)) << "the driver did not stop";
}

void sp_driver::start() {
    const service_handle service = open_service(service_);
    if (!service)
        return;
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        ADD_FAILURE() << "starting the driver failed: " << GetLastError();
    EXPECT_TRUE(wait_for_state(service.get(), SERVICE_RUNNING)) << "the driver did not start";
}

void sp_driver::restart() {
    stop();
    start();
}

namespace {

std::wstring link_name(const wchar_t* device) {
    return std::wstring(L"\\??\\") + device;
}

// Lengths are in bytes without a terminator, so ab gives 4. The result points into `text`, which
// must outlive it and stay unchanged; the non-const reference keeps temporaries out.
UNICODE_STRING counted(std::wstring& text) {
    const auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    return {bytes, bytes, text.data()};
}

// Answers null when ntdll has no such export; the callers assert on that before calling.
template <class Function>
Function ntdll_function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// A permanent link from the DOS device name `device` to the device object `target`, which need not exist.
// (DefineDosDeviceW would make one too, but under Wine 8 it ends the process.)
void leave_link(const wchar_t* device, std::wstring target_text) {
    using create_link_function = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, UNICODE_STRING*);
    const auto create_link = ntdll_function<create_link_function>("NtCreateSymbolicLinkObject");
    ASSERT_TRUE(create_link) << "ntdll has no NtCreateSymbolicLinkObject";
    std::wstring link_text = link_name(device);
    UNICODE_STRING link = counted(link_text);
    UNICODE_STRING target = counted(target_text);
    OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, &link, OBJ_CASE_INSENSITIVE | OBJ_PERMANENT,
                                 nullptr,           nullptr};
    HANDLE handle = nullptr;
    const LONG status = create_link(&handle, 0xF0001 /* SYMBOLIC_LINK_ALL_ACCESS */, &attributes, &target);
    ASSERT_EQ(status, 0) << "NtCreateSymbolicLinkObject failed: " << std::hex << status;
    // OBJ_PERMANENT keeps the link in place after this last handle is closed, until remove_link
    // takes it away.
    CloseHandle(handle);
}

}  // namespace

void sp_driver::leave_stale_link(const wchar_t* device) {
    // What a crashed driver host leaves: a link to the driver's own device object, which is gone.
    leave_link(device, std::wstring(L"\\Device\\") + device);
}

void sp_driver::leave_foreign_link(const wchar_t* device) {
    leave_link(device, foreign_target(device));
}

// For a device X this is \Device\X_OtherDriver, which differs from the \Device\X that
// leave_stale_link points to.
std::wstring sp_driver::foreign_target(const wchar_t* device) {
    return std::wstring(L"\\Device\\") + device + L"_OtherDriver";
}

std::wstring sp_driver::link_target(const wchar_t* device) {
    wchar_t target[512] = {};
    if (!QueryDosDeviceW(device, target, 512))
        return {};
    // QueryDosDeviceW may list several null-ended targets, the current one first; the conversion
    // stops at the first null and so keeps just that one.
    return target;
}

void sp_driver::remove_link(const wchar_t* device) {
    using open_link_function = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
    using make_temporary_function = LONG(NTAPI*)(HANDLE);
    const auto open_link = ntdll_function<open_link_function>("NtOpenSymbolicLinkObject");
    const auto make_temporary = ntdll_function<make_temporary_function>("NtMakeTemporaryObject");
    ASSERT_TRUE(open_link && make_temporary) << "ntdll lacks the symbolic link functions";
    std::wstring link_text = link_name(device);
    UNICODE_STRING link = counted(link_text);
    OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, &link, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    HANDLE handle = nullptr;
    // DELETE is the access that NtMakeTemporaryObject requires of the handle.
    const LONG status = open_link(&handle, DELETE, &attributes);
    ASSERT_EQ(status, 0) << "NtOpenSymbolicLinkObject failed: " << std::hex << status;
    // A permanent object made temporary goes with its last handle.
    EXPECT_EQ(make_temporary(handle), 0);
    CloseHandle(handle);
}

// Unlike start(), this hands a refused start back as a code instead of failing the test, and a
// driver that is already running counts as refused too. Only a service that cannot be opened still
// records a failure.
DWORD sp_driver::start_error() {
    disturbed_ = true;
    const service_handle service = open_service(service_);
    if (!service)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    if (StartServiceW(service.get(), 0, nullptr))
        return wait_for_state(service.get(), SERVICE_RUNNING) ? 0 : ERROR_SERVICE_REQUEST_TIMEOUT;
    // The code is fetched before `service` is destroyed, so closing the handle cannot change it.
    return GetLastError();
}

bool sp_driver::ensure_running(const wchar_t* name) {
    const service_handle service = open_service(name);
    if (!service)
        return false;
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return false;
    return wait_for_state(service.get(), SERVICE_RUNNING);
}

std::wstring without_trailing_backslash(std::wstring path) {
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

}  // namespace wsc_test
