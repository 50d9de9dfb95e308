#include "support/process.h"

#include <gtest/gtest.h>

#include <thread>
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

std::vector<wchar_t> environment_block(const std::map<std::wstring, std::wstring>& extra) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry(p);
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

process_result run_process(const std::wstring& application, const std::wstring& command_line,
                           const std::map<std::wstring, std::wstring>& environment, DWORD timeout_ms) {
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
    if (!CreateProcessW(application.c_str(), mutable_command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return {~0u, {}};
    }
    handle process{info.hProcess}, thread{info.hThread};
    CloseHandle(write_end.h);
    write_end.h = nullptr;

    std::string output;
    std::thread reader([&] {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(read_end.h, buffer, sizeof(buffer), &read, nullptr) && read)
            output.append(buffer, read);
    });
    const DWORD waited = WaitForSingleObject(process.h, timeout_ms);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.h, 0xDEAD);
        ADD_FAILURE() << "process did not end in time";
    }
    reader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    return {code, output};
}

}  // namespace wsc_test
