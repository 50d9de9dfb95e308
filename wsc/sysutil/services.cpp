#include "sysutil/services.h"

#include "framework/exceptions.h"
#include "framework/log.h"
#include "framework/raise.h"
#include "sysutil/registry.h"
#include "ksn/sysutil/scoped_handle.h"

namespace ksn::sysutil {
namespace {

using exceptions::check_last_error;

unique_sc_handle open_manager() {
    return unique_sc_handle(
        check_last_error(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT),
                         "Unable to open the service control manager!"));
}

unique_sc_handle open_service(SC_HANDLE manager, const std::wstring& name, DWORD access) {
    return unique_sc_handle(check_last_error(OpenServiceW(manager, name.c_str(), access),
                                             L"Unable to open the service '%s'!", name.c_str()));
}

void query_status(SC_HANDLE service, const std::wstring& name, SERVICE_STATUS& status) {
    check_last_error(QueryServiceStatus(service, &status), L"Unable to query status of the service '%s'!",
                     name.c_str());
}

// While alive, keeps a service key that the service manager needs to start a service whose key has gone,
// and removes it when it ends. Only a key this object created is removed: one that appeared between the
// check and the creation belongs to whoever made it.
class temporary_service_key {
public:
    temporary_service_key(const std::wstring& path, DWORD service_type) : path_(path) {
        if (registry::key_exists(path.c_str(), KEY_WOW64_32KEY) || GetLastError() != ERROR_SUCCESS)
            return;
        unique_hkey key;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(),
                            &disposition) != ERROR_SUCCESS)
            return;
        created_ = disposition == REG_CREATED_NEW_KEY;
        if (!created_)
            return;
        // Failures to fill the key are not reported: the start attempt tells whether it was enough.
        set_dword(key.get(), L"ErrorControl", SERVICE_ERROR_NORMAL);
        set_dword(key.get(), L"Start", SERVICE_DEMAND_START);
        set_dword(key.get(), L"Type", service_type);
    }
    temporary_service_key(const temporary_service_key&) = delete;
    temporary_service_key& operator=(const temporary_service_key&) = delete;
    ~temporary_service_key() {
        if (created_) {
            const DWORD last_error = GetLastError();
            registry::delete_key_tree(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_32KEY);
            SetLastError(last_error);
        }
    }

private:
    static void set_dword(HKEY key, const wchar_t* name, DWORD value) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }

    const std::wstring& path_;
    bool created_ = false;
};

// A service on its way (the pending state) must show progress, as the service control manager's protocol
// asks of it: a new checkpoint or another state within its wait hint. One that shows none is taken as hung
// and no longer waited for. The rule applies only once the wait is 30 s old: until a service first reports,
// the manager shows a status of its own (checkpoint 0, a short hint), and the manager itself gives a
// service 30 s to get that far (a service such as Security Center's starts late at boot). A hint below two
// seconds counts as two (Microsoft's service-control example gives at least one poll of a second).
class progress_watch {
public:
    explicit progress_watch(const SERVICE_STATUS& status)
        : state_(status.dwCurrentState),
          checkpoint_(status.dwCheckPoint),
          started_(GetTickCount64()),
          since_(started_) {}

    // Takes in a fresh status; answers whether the service, pending, has shown no progress for longer
    // than its wait hint, once the first 30 s have passed.
    bool stalled(const SERVICE_STATUS& status, DWORD pending_state) {
        const ULONGLONG now = GetTickCount64();
        if (status.dwCurrentState != state_ || status.dwCheckPoint != checkpoint_) {
            state_ = status.dwCurrentState;
            checkpoint_ = status.dwCheckPoint;
            since_ = now;
            return false;
        }
        if (now - started_ < first_report_ms)
            return false;
        const ULONGLONG hint = status.dwWaitHint < shortest_hint_ms ? shortest_hint_ms : status.dwWaitHint;
        return status.dwCurrentState == pending_state && now - since_ > hint;
    }

private:
    static constexpr ULONGLONG first_report_ms = 30000;
    static constexpr DWORD shortest_hint_ms = 2000;
    DWORD state_;
    DWORD checkpoint_;
    ULONGLONG started_;
    ULONGLONG since_;
};

// Bounded by 4294967195 as well, so that the counter cannot wrap past a timeout near its top.
constexpr DWORD longest_wait_ms = 0xFFFFFF9B;
constexpr DWORD poll_ms = 100;

}  // namespace

std::uint32_t wscsvc_state() {
    // Wine's service manager sporadically answers ERROR_INVALID_HANDLE when several threads of a process
    // query it at once (wscapi's watcher threads do): such an answer is asked again, not believed.
    constexpr int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            const unique_sc_handle manager = open_manager();
            const std::wstring name = L"wscsvc";
            const unique_sc_handle service = open_service(manager.get(), name, SERVICE_QUERY_STATUS);
            SERVICE_STATUS status = {};
            query_status(service.get(), name, status);
            return status.dwCurrentState;
        } catch (const exceptions::error& failure) {
            if (failure.code() != ERROR_INVALID_HANDLE || attempt == attempts)
                throw;
        }
    }
}

bool change_service_state(const std::wstring& name, DWORD access, DWORD control_code, DWORD pending_state,
                          DWORD target_state, DWORD timeout_ms) {
    const unique_sc_handle manager = open_manager();
    const unique_sc_handle service = open_service(manager.get(), name, access | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    query_status(service.get(), name, status);

    {
        const std::wstring key_path = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
        const temporary_service_key temporary_key(key_path, status.dwServiceType);

        if (status.dwCurrentState != pending_state && status.dwCurrentState != target_state) {
            if (control_code == 0) {
                // The service may have started between the status read and now.
                if (!StartServiceW(service.get(), 0, nullptr) &&
                    GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
                    exceptions::raise_last_error(L"Unable to start the service '%s'!", name.c_str());
            } else {
                check_last_error(ControlService(service.get(), control_code, &status),
                                 L"Unable to send control code to the service '%s'!", name.c_str());
            }
        }
    }

    if (timeout_ms == 0)
        return true;
    // The timeout is tested before the state, so a state first seen on the poll that reaches the timeout
    // still answers false.
    progress_watch progress(status);
    for (DWORD elapsed = 0;; elapsed += poll_ms) {
        if (elapsed >= timeout_ms || elapsed >= longest_wait_ms)
            return false;
        if (status.dwCurrentState == target_state)
            return true;
        Sleep(poll_ms);
        query_status(service.get(), name, status);
        // Once asked to start, a service is start-pending or running; seen stopped again, it crashed or
        // failed to start, and no wait brings it up.
        if (control_code == 0 && status.dwCurrentState == SERVICE_STOPPED) {
            log::write(4, "wsc", L"the service '%s' stopped again after its start (exit code %lu)",
                       name.c_str(), status.dwWin32ExitCode);
            return false;
        }
        if (progress.stalled(status, pending_state)) {
            log::write(
                4, "wsc",
                L"the service '%s' made no progress within its wait hint (checkpoint %lu, wait hint %lu ms)",
                name.c_str(), status.dwCheckPoint, status.dwWaitHint);
            return false;
        }
    }
}

bool stop_service(const std::wstring& name) {
    return change_service_state(name, SERVICE_STOP, SERVICE_CONTROL_STOP, SERVICE_STOP_PENDING,
                                SERVICE_STOPPED, 0);
}

bool start_service(const std::wstring& name, DWORD timeout_ms) {
    return change_service_state(name, SERVICE_START, 0, SERVICE_START_PENDING, SERVICE_RUNNING, timeout_ms);
}

}  // namespace ksn::sysutil
