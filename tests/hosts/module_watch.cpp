// module_watch.exe PROGRAM [COMMAND LINE]: runs PROGRAM as a debugger of it and prints, for the program
// itself and every library it loads, where it was mapped and where its image prefers to be:
//   module ACTUAL PREFERRED PATH     (ACTUAL and PREFERRED in hexadecimal)
// then "exit CODE" (decimal, the full 32-bit code), or "timeout" when the program did not end within 60 s
// (it is then ended). A test copies it beside the relay so that the relay's parent is a program of the
// program folder, as the product's own services are.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct owned_handle {
    HANDLE handle = nullptr;
    ~owned_handle() {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

bool read_at(HANDLE file, DWORD offset, void* buffer, DWORD size) {
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD read = 0;
    return ReadFile(file, buffer, size, &read, &at) && read == size;
}

// The image base the file's optional header asks for; 0 when it cannot be read.
ULONG_PTR preferred_base(const std::wstring& path) {
    owned_handle file{CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr)};
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS32 nt{};
    if (file.handle == INVALID_HANDLE_VALUE || !read_at(file.handle, 0, &dos, sizeof dos) ||
        dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read_at(file.handle, static_cast<DWORD>(dos.e_lfanew), &nt, sizeof nt) ||
        nt.Signature != IMAGE_NT_SIGNATURE)
        return 0;
    return nt.OptionalHeader.ImageBase;
}

// The image's path, from the file handle of the debug event (which this process then closes), or from
// the name the loader gave the event.
std::wstring image_path(HANDLE file, HANDLE process, void* image_name, bool unicode) {
    owned_handle owned{file};
    wchar_t path[MAX_PATH * 2];
    if (file) {
        const DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
        if (length > 0 && length < MAX_PATH * 2) {
            std::wstring text(path, length);
            if (text.rfind(L"\\\\?\\", 0) == 0)
                text.erase(0, 4);
            return text;
        }
    }
    void* name = nullptr;
    SIZE_T read = 0;
    if (!image_name || !unicode || !ReadProcessMemory(process, image_name, &name, sizeof name, &read) ||
        !name)
        return L"?";
    if (!ReadProcessMemory(process, name, path, sizeof path - sizeof(wchar_t), &read))
        return L"?";
    path[read / sizeof(wchar_t)] = L'\0';
    return path;
}

void print_module(const void* base, const std::wstring& path) {
    std::printf("module %08lx %08lx %ls\n", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(base)),
                static_cast<unsigned long>(preferred_base(path)), path.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: module_watch PROGRAM [COMMAND LINE]\n", stderr);
        return 2;
    }
    std::wstring command_line = argc > 2 ? argv[2] : argv[1];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &startup, &info)) {
        std::printf("cannot start %ls: %lu\n", argv[1], GetLastError());
        return 1;
    }
    owned_handle process{info.hProcess}, thread{info.hThread};
    const ULONGLONG deadline = GetTickCount64() + 60000;
    bool timed_out = false;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (!timed_out && now >= deadline) {
            // Every wait ends: a program that does not end in time is ended, and its last events read.
            timed_out = true;
            TerminateProcess(process.handle, ERROR_TIMEOUT);
        }
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, timed_out ? 5000 : static_cast<DWORD>(deadline - now))) {
            if (timed_out)
                break;
            continue;
        }
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT: {
                const auto& created = event.u.CreateProcessInfo;
                print_module(created.lpBaseOfImage, image_path(created.hFile, process.handle,
                                                               created.lpImageName, created.fUnicode != 0));
                break;
            }
            case LOAD_DLL_DEBUG_EVENT: {
                const auto& loaded = event.u.LoadDll;
                print_module(loaded.lpBaseOfDll, image_path(loaded.hFile, process.handle, loaded.lpImageName,
                                                            loaded.fUnicode != 0));
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                // The loader's first breakpoint goes on; every other exception is the program's own.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    continuation = DBG_EXCEPTION_NOT_HANDLED;
                break;
            default:
                break;
        }
        const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        const DWORD code = ended ? event.u.ExitProcess.dwExitCode : 0;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
        if (ended) {
            if (timed_out)
                break;
            std::printf("exit %lu\n", code);
            return 0;
        }
    }
    std::puts("timeout");
    return 1;
}
