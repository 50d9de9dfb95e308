// install_folders.exe FOLDER...: the installer's step that makes the product's data folder and its log
// folder as the product itself opens them (ksn/sysutil/folder_chain.h): every level below ProgramData made
// relative to the one above with the protected access, a level made first by someone else taken over, a
// link refused. Exit codes: 0 every folder is there, 1 one was refused or could not be made (named on
// standard error), 2 no folder given.
#include "ksn/sysutil/folder_chain.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: install_folders FOLDER...\n");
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
