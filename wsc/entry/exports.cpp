// The library's exported entries (names fixed by wsc.def).
#include "entry/run.h"
#include "framework/at_exit.h"

extern "C" {

std::int32_t __stdcall run(const wchar_t* text) {
    return ksn::entry::run(text);
}

// The host announces that it is about to unload the library: end the settings and log modules now.
void on_orvik_dll_unload() {
    ksn::lifetime::run_at_exit_actions(100000);
}

}  // extern "C"
