// Measures the crash guard's dump paths against their floors, printing the figures side by side:
//   a raised fatal to its dump on disk through Vexdump32.exe, against a process start plus a plain
//   MiniDumpWriteDump of this process from that process (floor_dumper.exe);
//   a raised fatal dumped by the in-process fallback (no dumper), against a plain in-process
//   MiniDumpWriteDump with the same content.
// Each round writes one dump of each kind; the medians are compared.
#include "bench_timing.h"
#include "crashguard/crash_guard_module.h"
#include "framework/exceptions.h"
#include "support/log_file.h"
#include "support/minidump.h"
#include "support/process.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::clock_type;
constexpr int rounds = 7;

using bench::median;
using bench::milliseconds;

// Each raise from a new stack depth, so that no two contexts are alike and every raise is dumped.
[[gnu::noinline]] void raise_fatal(int depth) {
    [[maybe_unused]] volatile char room[64];
    room[0] = static_cast<char>(depth);
    if (depth > 0)
        return raise_fatal(depth - 1);
    throw ksn::exceptions::fatal(1, "measured");
}

void raise_and_catch(int round) {
    try {
        raise_fatal(round);
    } catch (const ksn::exceptions::fatal&) {
    }
}

// A context of this thread as exception pointers, for the floors.
struct captured {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    captured() {
        RtlCaptureContext(&context);
        record.ExceptionCode = 0xE06D7363;
        record.ExceptionAddress = reinterpret_cast<void*>(context.Eip);
    }
};

void floor_external(const std::wstring& folder, const std::wstring& file) {
    captured here;
    wchar_t command_line[1024];
    _snwprintf(command_line, 1024, L"floor_dumper.exe %lu %p %lu \"%s\"", GetCurrentProcessId(),
               static_cast<void*>(&here.pointers), GetCurrentThreadId(), file.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring program = folder + L"floor_dumper.exe";
    if (!CreateProcessW(program.c_str(), command_line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        std::printf("floor_dumper did not start: %lu\n", GetLastError());
        return;
    }
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void floor_in_process(const std::wstring& file) {
    captured here;
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_ALL, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), &here.pointers, FALSE};
    std::wstring text = L"Dumped by CrashHandlerCause: VectoredExceptionHandler";
    MINIDUMP_USER_STREAM stream{CommentStreamW, static_cast<ULONG>((text.size() + 1) * 2), text.data()};
    MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), handle, static_cast<MINIDUMP_TYPE>(0xC1964),
                      &exception, &streams, nullptr);
    CloseHandle(handle);
}

void print_ratio(const char* name, double measured, double reference, const char* target) {
    std::printf("%-58s %10.1f ms / %10.1f ms = %5.3f  (%s)\n", name, measured, reference,
                measured / reference, target);
}

}  // namespace

int wmain() {
    const std::wstring folder = wsc_test::bin_folder();
    const wsc_test::temp_folder scratch(L"crash_bench");
    const auto dumps = scratch.path() / L"dumps";
    const auto floors = scratch.path() / L"floors";
    const auto empty = scratch.path() / L"no_dumper";
    std::filesystem::create_directories(dumps);
    std::filesystem::create_directories(floors);
    std::filesystem::create_directories(empty);

    const auto guard = ksn::crashguard::GetCrashGuardModule();
    guard->SetFullDumpFraction(0);  // the floors write the same content: no full memory
    std::vector<double> external, external_floor, internal, internal_floor;
    // Counted as they are written: the crash guard keeps only the newest ten in its folder.
    std::size_t written = 0;
    const auto counting = guard->ConnectDumpWritten([&] { ++written; });

    if (guard->Install(dumps.wstring(), folder, 1021, 1000) != 0) {
        std::printf("crash guard not installed with the dumper\n");
        return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        external.push_back(milliseconds([&] { raise_and_catch(round); }));
        external_floor.push_back(milliseconds([&] {
            floor_external(folder, (floors / (L"ext" + std::to_wstring(round) + L".mdmp")).wstring());
        }));
    }
    const std::size_t external_dumps = written;

    guard->Uninstall();
    if (guard->Install(dumps.wstring(), empty.wstring(), 1021, 1000) != 1) {
        std::printf("crash guard not installed without the dumper\n");
        return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        internal.push_back(milliseconds([&] { raise_and_catch(round); }));
        internal_floor.push_back(milliseconds(
            [&] { floor_in_process((floors / (L"int" + std::to_wstring(round) + L".mdmp")).wstring()); }));
    }
    const std::size_t all_dumps = written;
    if (external_dumps != rounds || all_dumps != 2 * rounds ||
        wsc_test::dump_files(dumps).size() != std::min<std::size_t>(all_dumps, 10) ||
        wsc_test::dump_files(floors).size() != 2 * rounds) {
        std::printf("not every round wrote its dump: %zu external, %zu in process, %zu floors\n",
                    external_dumps, all_dumps - external_dumps, wsc_test::dump_files(floors).size());
        return 1;
    }
    guard->Uninstall();

    std::printf("crash guard dumps, medians of %d rounds (measured / floor = ratio)\n", rounds);
    print_ratio("fatal raised -> dump on disk through Vexdump32.exe", median(external),
                median(external_floor), "target <= 1.15");
    print_ratio("fatal raised -> dump on disk in process (no dumper)", median(internal),
                median(internal_floor), "target <= 1.05");
    return 0;
}
