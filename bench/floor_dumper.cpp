// The floor of the external dump: a program that starts and writes a minidump of another process with
// nothing else around it. floor_dumper.exe PID EXCEPTION_POINTERS(hex) THREAD_ID FILE
#include <windows.h>
#include <dbghelp.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 5)
        return 2;
    const DWORD pid = std::wcstoul(argv[1], nullptr, 10);
    MINIDUMP_EXCEPTION_INFORMATION exception{
        static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)),
        reinterpret_cast<PEXCEPTION_POINTERS>(std::wcstoul(argv[2], nullptr, 16)), TRUE};
    HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, pid);
    HANDLE file = CreateFileW(argv[4], GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const BOOL written = MiniDumpWriteDump(process, pid, file, static_cast<MINIDUMP_TYPE>(0xC1964),
                                           &exception, nullptr, nullptr);
    CloseHandle(file);
    CloseHandle(process);
    return written ? 0 : 1;
}
