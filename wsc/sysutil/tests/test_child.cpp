// A child program for the process tests.
//   test_child exit N      ends at once with exit code N
//   test_child startup     ends with a code describing how it was started: 1 STARTF_USESHOWWINDOW was
//                          given, 2 the show state was SW_HIDE, 4 the environment holds
//                          WSC_TEST_MARKER, 8 it has a console window
//   test_child in FOLDER   ends with 0 when its current directory is FOLDER, 1 when it is another
#include <windows.h>

#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"exit") == 0)
        return std::wcstol(argv[2], nullptr, 10);
    if (argc >= 2 && std::wcscmp(argv[1], L"startup") == 0) {
        STARTUPINFOW info = {};
        info.cb = sizeof(info);
        GetStartupInfoW(&info);
        int code = 0;
        if (info.dwFlags & STARTF_USESHOWWINDOW)
            code |= 1;
        if (info.wShowWindow == SW_HIDE)
            code |= 2;
        if (GetEnvironmentVariableW(L"WSC_TEST_MARKER", nullptr, 0) != 0)
            code |= 4;
        if (GetConsoleWindow())
            code |= 8;
        return code;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"in") == 0) {
        wchar_t folder[MAX_PATH];
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
        return length && length < MAX_PATH && lstrcmpiW(folder, argv[2]) == 0 ? 0 : 1;
    }
    return 255;
}
