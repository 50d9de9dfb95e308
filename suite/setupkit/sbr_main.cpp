// sbr.exe, the stand-in companion of the setup: journals its command line (the launcher's process id and
// the two texts), shows nothing, and stays until it is terminated. So that no test can leave it behind,
// it ends by itself when the launcher has gone (exit code 2) or after ten minutes (exit code 3).
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "common/setup_journal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring launcher = argv && argc > 1 ? argv[1] : L"";
    const std::wstring first_text = argv && argc > 2 ? argv[2] : L"";
    const std::wstring second_text = argv && argc > 3 ? argv[3] : L"";
    if (argv)
        LocalFree(argv);
    try {
        setup_standin::journal_run(
            L"sbr", {launcher.empty() ? L"-" : launcher, first_text, second_text, GetCommandLineW()});
    } catch (...) {
        return 1;
    }

    constexpr DWORD longest_stay_ms = 10 * 60 * 1000;
    const DWORD launcher_id = static_cast<DWORD>(wcstoul(launcher.c_str(), nullptr, 10));
    if (const HANDLE process = launcher_id ? OpenProcess(SYNCHRONIZE, FALSE, launcher_id) : nullptr) {
        const DWORD waited = WaitForSingleObject(process, longest_stay_ms);
        CloseHandle(process);
        return waited == WAIT_OBJECT_0 ? 2 : 3;
    }
    Sleep(longest_stay_ms);
    return 3;
}
