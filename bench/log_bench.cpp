// The log's cost per entry: entries written through log.dll (the one beside this program) against their
// floor, the same line appended with the platform calls an entry must make (the file opened to append,
// the writers' byte-range lock at 2^62, one write, closed). Prints, per kind, the median over rounds of the
// time per entry in microseconds: "log entry through log.dll: N us", "log entry floor: N us".
//   log_bench.exe FOLDER   (FOLDER: where the log files go; made and emptied)
#include "bench_timing.h"
#include "framework/log.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int rounds = 11;
constexpr int entries_per_round = 500;
constexpr const char* line_text =
    "2027-01-04 10:00:00.000 p1 t1 L2 wsc: bench entry with some text after it\r\n";

void floor_entry(const std::wstring& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    const BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    DWORD written = 0;
    WriteFile(file, line_text, static_cast<DWORD>(std::strlen(line_text)), &written, nullptr);
    if (locked)
        UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_bench FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder / L"floor");
    ksn::log::set_file((folder / L"log" / L"wsc.log").wstring(), 4194304, 0, 1);
    const std::wstring floor_path = (folder / L"floor" / L"wsc.log").wstring();
    ksn::log::write(2, "wsc", "warm-up");
    floor_entry(floor_path);

    std::vector<double> through_log;
    std::vector<double> floor;
    for (int round = 0; round < rounds; ++round) {
        through_log.push_back(bench::milliseconds([] {
            for (int i = 0; i < entries_per_round; ++i)
                ksn::log::write(2, "wsc", "bench entry %d with some text after it", i);
        }));
        floor.push_back(bench::milliseconds([&] {
            for (int i = 0; i < entries_per_round; ++i)
                floor_entry(floor_path);
        }));
    }
    std::printf("log entry through log.dll: %.1f us\n",
                bench::median(through_log) * 1000 / entries_per_round);
    std::printf("log entry floor: %.1f us\n", bench::median(floor) * 1000 / entries_per_round);
    return 0;
}
