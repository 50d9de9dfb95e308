// A wsc.dll whose run returns at once: the relay's own cost, for scripts/bench.
#include <windows.h>

extern "C" int __stdcall run(const wchar_t*) {
    return 0;
}
