// Drives the library's access to the suite modules from a folder that a test arranged (modules present,
// missing or broken), printing one line per access:
//   framework_probe.exe settings          passive mode, full dump fraction (from 256), provider value
//   framework_probe.exe log PATH N T [L]  set_file(PATH, L or 0), then N entries from each of T threads
#include "framework/log.h"
#include "framework/settings.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

void report_failure(const char* access, const std::exception& failure) {
    std::printf("%s failed: %s: %s\n", access, typeid(failure).name(), failure.what());
}

int probe_settings() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            std::printf("passive: %d\n", ksn::settings::passive_mode() ? 1 : 0);
        } catch (const std::exception& failure) {
            report_failure("passive", failure);
        }
    }
    try {
        std::int32_t fraction = 256;
        ksn::settings::read_full_dump_fraction(fraction);
        std::printf("fraction: %d\n", fraction);
    } catch (const std::exception& failure) {
        report_failure("fraction", failure);
    }
    try {
        ksn::settings::enable_file_system_shield_provider();
        std::printf("provider: done\n");
    } catch (const std::exception& failure) {
        report_failure("provider", failure);
    }
    return 0;
}

int probe_log(const wchar_t* path, int entries, int threads, std::uint32_t size_limit) {
    try {
        ksn::log::set_file(path, size_limit, 0, 1);
        std::printf("set_file: done\n");
    } catch (const std::exception& failure) {
        report_failure("set_file", failure);
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, entries] {
            for (int i = 0; i < entries; ++i)
                ksn::log::write(2, "probe", L"entry %d of thread %d of process %lu: %s", i, t,
                                GetCurrentProcessId(), L"a line long enough to be cut if writes interleaved");
        });
    }
    for (auto& writer : writers)
        writer.join();
    std::printf("written\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"settings")
        return probe_settings();
    if (command == L"log" && (argc == 5 || argc == 6))
        return probe_log(argv[2], std::wcstol(argv[3], nullptr, 10), std::wcstol(argv[4], nullptr, 10),
                         argc == 6 ? std::wcstoul(argv[5], nullptr, 10) : 0);
    std::fprintf(stderr, "usage: framework_probe settings | log PATH ENTRIES THREADS [SIZE_LIMIT]\n");
    return 2;
}
