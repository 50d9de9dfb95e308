#include "setupkit/run_and_wait.h"

#include "ksn/sysutil/scoped_handle.h"

#include <vector>

namespace ksn::setupkit {

namespace detail {

bool run_and_wait(const std::wstring& program, const std::wstring& command_line, std::uint32_t* exit_code,
                  resume_thread_function resume) {
    std::vector<wchar_t> buffer(command_line.begin(), command_line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &started))
        return false;
    const sysutil::unique_handle process(started.hProcess);
    const sysutil::unique_handle thread(started.hThread);
    // The setup shows its own windows; without this the system would keep them behind the caller's.
    AllowSetForegroundWindow(started.dwProcessId);
    if (resume(thread.get()) == static_cast<DWORD>(-1)) {
        // A child left suspended would never end, and the wait below with it.
        const DWORD resume_error = GetLastError();
        TerminateProcess(process.get(), resume_error);
        SetLastError(resume_error);
        return false;
    }
    if (exit_code) {
        // The setup has no time limit; the wait ends with the process, however it ends.
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        *exit_code = code;
    }
    return true;
}

}  // namespace detail

bool run_and_wait(const std::wstring& program, const std::wstring& command_line, std::uint32_t* exit_code) {
    return detail::run_and_wait(program, command_line, exit_code, ResumeThread);
}

}  // namespace ksn::setupkit
