// Vexdump32.exe: writes a minidump of another process of the suite on its request (the crash guard of
// wsc.dll starts it and waits). The command line is dumper_arguments.h's. Exit codes: dumper_exit.h.
#include "dumper_arguments.h"
#include "dumper_exit.h"

#include <windows.h>
#include <dbghelp.h>
#include <sddl.h>

#include <cstdio>
#include <string>

namespace {

// The content of the dump the asking process selected: the same flags as its own first attempt.
constexpr MINIDUMP_TYPE base_dump_type = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithProcessThreadData |
    MiniDumpWithFullMemoryInfo | MiniDumpWithThreadInfo | MiniDumpWithTokenInformation |
    MiniDumpWithModuleHeaders);

struct handle_closer {
    HANDLE handle;
    ~handle_closer() {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

struct local_closer {
    void* memory;
    ~local_closer() { LocalFree(memory); }
};

// A dump holds the dumped process's memory: SYSTEM, the Administrators and this process's own user (the
// dumped process's) may open it, nobody else. Empty when the user cannot be read.
std::wstring dump_file_sddl() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    handle_closer token_closer{token};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    local_closer text_closer{text};
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (std::wstring(text) != L"S-1-5-18")
        sddl += L"(A;;FA;;;" + std::wstring(text) + L")";
    return sddl;
}

int fail(int code, const char* what, DWORD error) {
    std::fprintf(stderr, "Vexdump32: %s (error %lu)\n", what, error);
    return code;
}

int dump(const dumper::arguments& request) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE,
                                 request.process_id);
    if (!process)
        return fail(dumper::exit_process_not_found, "cannot open the process", GetLastError());
    handle_closer process_closer{process};

    // The exception pointers must be readable in the process: dbghelp reads them from there.
    if (request.exception_pointers) {
        EXCEPTION_POINTERS pointers;
        SIZE_T read = 0;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the dumped process, from the command line
        if (!ReadProcessMemory(process, reinterpret_cast<const void*>(request.exception_pointers), &pointers,
                               sizeof pointers, &read) ||
            read != sizeof pointers)
            return fail(dumper::exit_exception_unreadable, "cannot read the exception pointers",
                        GetLastError());
    }

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl = dump_file_sddl();
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                              &descriptor, nullptr))
        return fail(dumper::exit_file_not_created, "cannot prepare the dump file's security", GetLastError());
    local_closer descriptor_closer{descriptor};
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // A new file only: never one that is there already, nor a link planted under its name.
    HANDLE file =
        CreateFileW(request.dump_file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &security,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(dumper::exit_file_not_created, "cannot create the dump file", GetLastError());

    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = request.thread_id;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the dumped process, from the command line
    exception.ExceptionPointers = reinterpret_cast<PEXCEPTION_POINTERS>(request.exception_pointers);
    exception.ClientPointers = TRUE;  // the address is the asking process's

    const std::wstring comment = L"Dumped by CrashHandler" + request.comment;
    MINIDUMP_USER_STREAM stream{};
    stream.Type = CommentStreamW;
    stream.BufferSize = (static_cast<ULONG>(comment.size()) + 1) * sizeof(wchar_t);
    stream.Buffer = const_cast<wchar_t*>(comment.c_str());
    MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};

    int type = base_dump_type;
    if (request.full_memory)
        type |= MiniDumpWithFullMemory;
    if (request.handle_data)
        type |= MiniDumpWithHandleData;

    const BOOL written =
        MiniDumpWriteDump(process, request.process_id, file, static_cast<MINIDUMP_TYPE>(type),
                          request.exception_pointers ? &exception : nullptr, &streams, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!written) {
        DeleteFileW(request.dump_file.c_str());
        return fail(dumper::exit_dump_failed, "MiniDumpWriteDump failed", error);
    }
    return dumper::exit_done;
}

}  // namespace

int wmain() {
    std::string problem;
    const auto request = dumper::parse_arguments(GetCommandLineW(), &problem);
    if (!request) {
        std::fprintf(stderr,
                     "Vexdump32: %s\nusage: Vexdump32.exe --pid N --exception_ptr HEX --thread_id N "
                     "--dump_level 0|1 --handle_data 0|1 --dump_file \"PATH\" --comment \"TEXT\"\n",
                     problem.c_str());
        return dumper::exit_bad_arguments;
    }
    return dump(*request);
}
