// The floor with one thing of the C++ runtime added (built as bench-floor-locale/wsc.dll): a copy of the
// process-wide locale, which a run holds to compare option keys. The first locale object of a process
// makes the runtime build its classic locale, all of its facets at once.
#include <locale>

extern "C" void floor_runtime_work() {
    const std::locale process_wide;
    static_cast<void>(process_wide);
}
