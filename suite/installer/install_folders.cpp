// install_folders.exe FOLDER...: the installer's step that makes the product's data folder and its log
// folder, with the protected access the product itself makes them with (sysutil/protected_folder.h).
// Exit codes: 0 every folder is there, 1 one was refused or could not be made (named on standard error),
// 2 no folder given or an option (-h and --help print the usage alone, exit code 0).
#include "ksn/sysutil/protected_folder.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    constexpr const char* usage =
        "usage: install_folders FOLDER...\n"
        "Makes each folder, and those above it, with the product's protected access. Exit codes: 0 every\n"
        "folder is there, 1 one was refused or could not be made, 2 bad arguments.\n";
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--help") == 0 || std::wcscmp(argv[i], L"-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        // A folder is never named like an option: such a word is a mistyped option, not a folder to make.
        if (argv[i][0] == L'-') {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (!ksn::sysutil::make_protected_folder(argv[i])) {
            std::fprintf(stderr, "install_folders: '%ls' not made: error %lu\n", argv[i], GetLastError());
            return 1;
        }
    }
    return 0;
}
