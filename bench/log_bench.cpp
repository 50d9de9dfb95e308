// The log's cost per entry: entries written through log.dll (the one beside this program) against their
// floor, the same line appended with the platform calls an entry must make. The file is opened by name
// for appending (without following a link) once and its handle kept for the next entries, as log.dll
// keeps it; each entry takes the writers' byte-range lock at 2^62, reads the size (whether it must
// rotate), writes the line and lets the lock go. Prints, per kind, the median over rounds of the time per
// entry in microseconds:
//   "log entry through log.dll: N us", "log entry floor: N us"   500 entries in a row
//   "log entry of a run of 12 through log.dll: N us", "log entry of a run of 12, floor: N us"
//     a fresh file set (not timed) and then 12 entries, as a svc update of the relay writes them: the
//     first one opens the file by name, the others go through its handle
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
constexpr int entries_per_run = 12;
constexpr int runs_per_round = 40;
constexpr const char* line_text =
    "2027-01-04 10:00:00.000 p1 t1 L2 wsc: bench entry with some text after it\r\n";

HANDLE floor_open(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

void floor_entry(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    const BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    DWORD written = 0;
    WriteFile(file, line_text, static_cast<DWORD>(std::strlen(line_text)), &written, nullptr);
    if (locked)
        UnlockFileEx(file, 0, 1, 0, &at);
}

// `count` entries through one handle of the file, opened by name first and closed after.
void floor_entries(const std::wstring& path, int count) {
    const HANDLE file = floor_open(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    for (int i = 0; i < count; ++i)
        floor_entry(file);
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
    const std::wstring log_path = (folder / L"log" / L"wsc.log").wstring();
    const std::wstring run_log_path = (folder / L"log" / L"wsc_run.log").wstring();
    ksn::log::set_file(log_path, 4194304, 0, 1);
    const std::wstring floor_path = (folder / L"floor" / L"wsc.log").wstring();
    ksn::log::write(2, "wsc", "warm-up");
    floor_entries(floor_path, 1);

    std::vector<double> through_log;
    std::vector<double> floor;
    std::vector<double> run_through_log;
    std::vector<double> run_floor;
    for (int round = 0; round < rounds; ++round) {
        through_log.push_back(bench::milliseconds([] {
            for (int i = 0; i < entries_per_round; ++i)
                ksn::log::write(2, "wsc", "bench entry %d with some text after it", i);
        }));
        floor.push_back(bench::milliseconds([&] { floor_entries(floor_path, entries_per_round); }));
        double run_ms = 0;
        for (int run = 0; run < runs_per_round; ++run) {
            // A new file object, as each relay run sets its file: the folder chain is opened here.
            ksn::log::set_file(run_log_path, 4194304, 0, 1);
            run_ms += bench::milliseconds([] {
                for (int i = 0; i < entries_per_run; ++i)
                    ksn::log::write(2, "wsc", "bench entry %d with some text after it", i);
            });
        }
        run_through_log.push_back(run_ms);
        run_floor.push_back(bench::milliseconds([&] {
            for (int run = 0; run < runs_per_round; ++run)
                floor_entries(floor_path, entries_per_run);
        }));
    }
    std::printf("log entry through log.dll: %.1f us\n",
                bench::median(through_log) * 1000 / entries_per_round);
    std::printf("log entry floor: %.1f us\n", bench::median(floor) * 1000 / entries_per_round);
    constexpr int run_entries = runs_per_round * entries_per_run;
    std::printf("log entry of a run of %d through log.dll: %.1f us\n", entries_per_run,
                bench::median(run_through_log) * 1000 / run_entries);
    std::printf("log entry of a run of %d, floor: %.1f us\n", entries_per_run,
                bench::median(run_floor) * 1000 / run_entries);
    return 0;
}
