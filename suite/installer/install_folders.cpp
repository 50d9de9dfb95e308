// install_folders.exe FOLDER...: the installer's step that makes the product's data folder and its log
// folder as the product itself opens them (ksn/sysutil/folder_chain.h): every level below ProgramData made
// relative to the one above with the protected access, a level made first by someone else taken over, a
// link refused. Exit codes: 0 every folder is there, 1 one was refused or could not be made (named on
// standard error), 2 no folder given or an option (-h and --help print the usage alone, exit code 0).
#include "ksn/sysutil/folder_chain.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    constexpr const char* usage =
        "usage: install_folders FOLDER...\n"
        "Makes each folder, and those above it that are the product's, with the product's protected access\n"
        "(a link is refused, a folder made first by someone else taken over). Exit codes: 0 every folder is\n"
        "there, 1 one was refused or could not be made, 2 bad arguments.\n";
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
        ksn::sysutil::held_folder folder;
        if (!ksn::sysutil::open_product_folder(argv[i], ksn::sysutil::missing_levels::make, folder)) {
            std::fprintf(stderr, "install_folders: '%ls' not made: error %lu\n", argv[i], GetLastError());
            return 1;
        }
    }
    return 0;
}
