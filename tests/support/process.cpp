#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace wsc_test {

namespace {

struct handle {
    HANDLE h = nullptr;
    ~handle() {
        if (h)
            CloseHandle(h);
    }
};

// The extra variables are written last, so they win over an inherited one of the same name. A=1
// and B=2 come out as A=1\0B=2\0\0.
std::vector<wchar_t> environment_block(const std::map<std::wstring, std::wstring>& extra) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry(p);
            // The search starts at index 1 because Windows keeps per-drive folders in entries such
            // as =C:=C:\dir, where the first equals sign belongs to the name.
            const std::size_t equals = entry.find(L'=', 1);
            if (equals != std::wstring::npos)
                variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra)
        variables[name] = value;
    std::vector<wchar_t> result;
    for (const auto& [name, value] : variables) {
        const std::wstring entry = name + L"=" + value;
        result.insert(result.end(), entry.begin(), entry.end());
        result.push_back(L'\0');
    }
    result.push_back(L'\0');
    return result;
}

}  // namespace

std::wstring bin_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

namespace {

process_result run(const std::wstring& application, const std::wstring& command_line,
                   const std::map<std::wstring, std::wstring>& environment, DWORD timeout_ms, HANDLE token) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    handle read_end, write_end;
    if (!CreatePipe(&read_end.h, &write_end.h, &inheritable, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return {~0u, {}};
    }
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end.h;
    startup.hStdError = write_end.h;
    PROCESS_INFORMATION info{};
    std::wstring mutable_command_line = command_line;
    std::vector<wchar_t> block = environment_block(environment);
    const BOOL started =
        token
            ? CreateProcessAsUserW(token, application.c_str(), mutable_command_line.data(), nullptr, nullptr,
                                   TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)
            : CreateProcessW(application.c_str(), mutable_command_line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return {~0u, {}};
    }
    handle process{info.hProcess}, thread{info.hThread};
    CloseHandle(write_end.h);
    write_end.h = nullptr;

    // The pipe is read while there is something in it, not until it ends: a process the child starts may
    // inherit the write end and keep it open long after the child is gone (Wine starts its desktop
    // process, explorer.exe, from the first process of a session that uses windows or window classes).
    std::string output;
    const auto drain = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(read_end.h, nullptr, 0, nullptr, &available, nullptr) && available) {
            char buffer[4096];
            DWORD read = 0;
            if (!ReadFile(read_end.h, buffer, std::min<DWORD>(available, sizeof(buffer)), &read, nullptr) ||
                !read)
                return;
            output.append(buffer, read);
        }
    };
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        drain();
        if (WaitForSingleObject(process.h, 10) == WAIT_OBJECT_0)
            break;
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process.h, 0xDEAD);
            ADD_FAILURE() << "process did not end in time";
            WaitForSingleObject(process.h, 5000);
            break;
        }
    }
    drain();
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    return {code, output, info.dwProcessId};
}

}  // namespace

process_result run_process(const std::wstring& application, const std::wstring& command_line,
                           const std::map<std::wstring, std::wstring>& environment, DWORD timeout_ms) {
    return run(application, command_line, environment, timeout_ms, nullptr);
}

process_result run_process_as_user(const std::wstring& application, const std::wstring& command_line,
                                   DWORD timeout_ms) {
    handle process_token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY,
                          &process_token.h)) {
        ADD_FAILURE() << "OpenProcessToken failed: " << GetLastError();
        return {~0u, {}};
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
    SID_AND_ATTRIBUTES deny_only{administrators, 0};
    handle restricted;
    if (!CreateRestrictedToken(process_token.h, 0, 1, &deny_only, 0, nullptr, 0, nullptr, &restricted.h)) {
        ADD_FAILURE() << "CreateRestrictedToken failed: " << GetLastError();
        return {~0u, {}};
    }
    return run(application, command_line, {}, timeout_ms, restricted.h);
}

}  // namespace wsc_test
