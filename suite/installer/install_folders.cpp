// install_folders.exe FOLDER...: the installer's step that makes the product's data folder and its log
// folder, with the protected access the product itself makes them with (sysutil/protected_folder.h).
// Exit codes: 0 every folder is there, 1 one was refused or could not be made (named on standard error),
// 2 no folder given.
#include "ksn/sysutil/protected_folder.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: install_folders FOLDER...\n");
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
