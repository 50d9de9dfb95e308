// A service for the service control tests, steered by the arguments of its image path:
//   test_service NAME START_DELAY_MS STOP_DELAY_MS LOG_FILE [fail-start|frozen-start|slow-start|late-report]
// It stays START_PENDING for START_DELAY_MS before it runs and STOP_PENDING for STOP_DELAY_MS before it
// stops. With "fail-start" it stops again after START_DELAY_MS instead of running, as a service whose
// start fails does. With "frozen-start" it reports START_PENDING once, with START_DELAY_MS as its wait hint,
// and never again, as a hung service does (it ends itself after a minute). With "slow-start" it advances its
// checkpoint every 250 ms with a wait hint of 1000 ms until START_DELAY_MS have passed, then runs. With
// "late-report" it reports nothing for START_DELAY_MS (the service manager's own status stands meanwhile,
// as for a service slow to reach its first report at boot), then its first checkpoint, then it runs. Each
// start appends one line to LOG_FILE with what the service's registry key held at that moment: "start
// ErrorControl=<n> Start=<n> Type=<n>" or "start no-key".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring service_name;
DWORD start_delay_ms = 0;
DWORD stop_delay_ms = 0;
std::wstring log_file;
bool fail_start = false;
bool frozen_start = false;
bool slow_start = false;
bool late_report = false;

SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_event = nullptr;
DWORD check_point = 0;

void report(DWORD state, DWORD wait_hint) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : ++check_point;
    status.dwWaitHint = wait_hint;
    if (state == SERVICE_STOPPED && fail_start) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = 1;
    }
    SetServiceStatus(status_handle, &status);
}

void append_line(const std::string& line) {
    const HANDLE file = CreateFileW(log_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string describe_key() {
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + service_name;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "no-key";
    std::string text;
    for (const wchar_t* name : {L"ErrorControl", L"Start", L"Type"}) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        char entry[64];
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS)
            std::snprintf(entry, sizeof(entry), "%ls=%lu", name, value);
        else
            std::snprintf(entry, sizeof(entry), "%ls=none", name);
        text += (text.empty() ? "" : " ") + std::string(entry);
    }
    RegCloseKey(key);
    return text;
}

DWORD WINAPI control_handler(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, stop_delay_ms + 1000);
        SetEvent(stop_event);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI service_main(DWORD, wchar_t**) {
    status_handle = RegisterServiceCtrlHandlerExW(service_name.c_str(), control_handler, nullptr);
    if (!status_handle)
        return;
    append_line("start " + describe_key());
    if (frozen_start) {
        report(SERVICE_START_PENDING, start_delay_ms);
        Sleep(60000);
        report(SERVICE_STOPPED, 0);
        return;
    }
    if (late_report) {
        Sleep(start_delay_ms);
        report(SERVICE_START_PENDING, 1000);
        Sleep(250);
    } else if (slow_start) {
        constexpr DWORD step_ms = 250;
        for (DWORD waited = 0; waited < start_delay_ms; waited += step_ms) {
            report(SERVICE_START_PENDING, 1000);
            Sleep(step_ms);
        }
    } else {
        report(SERVICE_START_PENDING, start_delay_ms + 1000);
        Sleep(start_delay_ms);
    }
    if (fail_start) {
        report(SERVICE_STOPPED, 0);
        return;
    }
    report(SERVICE_RUNNING, 0);
    WaitForSingleObject(stop_event, INFINITE);
    Sleep(stop_delay_ms);
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5)
        return 87;
    service_name = argv[1];
    start_delay_ms = std::wcstoul(argv[2], nullptr, 10);
    stop_delay_ms = std::wcstoul(argv[3], nullptr, 10);
    log_file = argv[4];
    const std::wstring behaviour = argc > 5 ? argv[5] : L"";
    fail_start = behaviour == L"fail-start";
    frozen_start = behaviour == L"frozen-start";
    slow_start = behaviour == L"slow-start";
    late_report = behaviour == L"late-report";
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SERVICE_TABLE_ENTRYW table[] = {{service_name.data(), service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
