// Vexdump32.exe: writes a minidump of another process of the suite on its request (the crash guard of
// wsc.dll starts it and waits). The command line is dumper_arguments.h's. Exit codes: dumper_exit.h.
#include "dumper_arguments.h"
#include "dumper_exit.h"
#include "ksn/sysutil/folder_chain.h"
#include "ksn/sysutil/folder_security.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <string>

namespace {

// The content of the dump the asking process selected: the same flags as its own first attempt.
constexpr MINIDUMP_TYPE base_dump_type = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithProcessThreadData |
    MiniDumpWithFullMemoryInfo | MiniDumpWithThreadInfo | MiniDumpWithTokenInformation |
    MiniDumpWithModuleHeaders);

int fail(int code, const char* what, DWORD error) {
    std::fprintf(stderr, "Vexdump32: %s (error %lu)\n", what, error);
    return code;
}

int dump(const dumper::arguments& request) {
    const ksn::sysutil::unique_handle process(OpenProcess(
        PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, request.process_id));
    if (!process)
        return fail(dumper::exit_process_not_found, "cannot open the process", GetLastError());

    // The exception pointers must be readable in the process: dbghelp reads them from there.
    if (request.exception_pointers) {
        EXCEPTION_POINTERS pointers;
        SIZE_T read = 0;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the dumped process, from the command line
        if (!ReadProcessMemory(process.get(), reinterpret_cast<const void*>(request.exception_pointers),
                               &pointers, sizeof pointers, &read) ||
            read != sizeof pointers)
            return fail(dumper::exit_exception_unreadable, "cannot read the exception pointers",
                        GetLastError());
    }

    // The dump's folder, opened once as the chain of checked folders the product holds (a link there, or a
    // folder that is not the product's, gets no dump), and the file made new inside it by its bare name:
    // never one that is there already, nor a link planted under its name. A dump holds the dumped
    // process's memory: SYSTEM, the Administrators and this process's own user (the dumped process's) may
    // open it, nobody else.
    const std::size_t slash = request.dump_file.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == request.dump_file.size())
        return fail(dumper::exit_file_not_created, "the dump file names no folder", ERROR_BAD_PATHNAME);
    ksn::sysutil::held_folder folder;
    if (!ksn::sysutil::open_product_folder(request.dump_file.substr(0, slash),
                                           ksn::sysutil::missing_levels::refuse, folder))
        return fail(dumper::exit_file_not_created, "the dump folder is refused", GetLastError());
    const ksn::sysutil::unique_local_memory descriptor =
        ksn::sysutil::private_file_descriptor(ksn::sysutil::own_user().get());
    if (!descriptor)
        return fail(dumper::exit_file_not_created, "cannot prepare the dump file's security", GetLastError());
    const ksn::sysutil::unique_file_handle file =
        folder.open_file(request.dump_file.c_str() + slash + 1, GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ, FILE_CREATE, descriptor.get());
    if (!file)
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
        MiniDumpWriteDump(process.get(), request.process_id, file.get(), static_cast<MINIDUMP_TYPE>(type),
                          request.exception_pointers ? &exception : nullptr, &streams, nullptr);
    const DWORD error = GetLastError();
    if (!written) {
        // Deleted through its own handle when that closes: nothing is looked up by name again.
        ksn::sysutil::delete_on_close(file.get());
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
