// desktop_holder.exe [SECONDS]: makes Wine start the desktop's explorer from this process, prints
// "desktop ready", then stays a user of the desktop for SECONDS (default 6 hours) or until the prefix's
// wineserver is ended.
// Wine starts "explorer.exe /desktop" from whichever process first needs the desktop window, handing it
// that process's standard error. Under ctest that is a test's output pipe, which then stays open for as
// long as any other process uses the desktop: the test is reported as hanging after it has passed. Run
// from the test script with its output away from ctest, this process owns that start instead.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    unsigned long seconds = 6 * 60 * 60;
    if (argc > 1) {
        wchar_t* end = nullptr;
        seconds = std::wcstoul(argv[1], &end, 10);
        if (!end || *end || seconds == 0)
            return 2;
    }
    if (!GetDesktopWindow())
        return 1;
    std::puts("desktop ready");
    std::fflush(stdout);
    // Bounded: a holder left behind ends by itself.
    Sleep(seconds > 0xFFFFFFFFul / 1000 ? 0xFFFFFFFEul : seconds * 1000);
    return 0;
}
