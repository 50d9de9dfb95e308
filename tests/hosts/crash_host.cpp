// crash_host.exe DUMP_FOLDER LOG_FILE SCENARIO [DUMPER_FOLDER]: a host of the library that installs the
// crash guard (handler flags 1021, budget 3; the dumper beside it unless DUMPER_FOLDER is given), prints
// "installed N", "handler ID" (the crash-handling thread) and "thread ID" (the thread that will crash),
// then:
//   av            writes to address 0 on the main thread
//   two-threads   two threads write to address 0 at the same moment
//   protected-av  calls SetUnhandledExceptionFilter(null), prints "replaced N" with its answer, then av
//   crash         the module's Crash
//   crash-async   the module's CrashAsync(500); prints "returned after N ms", logs "CrashAsync returned",
//                 then waits
//   exit          ends normally (the exit hook runs)
//   run-guard     guards itself as run does (the brand's log folder, the driver subscription), then av
//   service       runs as the service "crash_host_service": reports running, then av once the test has
//                 opened this process (it sets the event "Global\crash_host_service_opened"; 30 s at most)
//   foreign-fatal raises a fatal as another runtime would (image-relative records) and leaves it unhandled
//   uncaught-worker  a std::thread (printing "worker ID") throws a std::runtime_error nobody catches
//   noexcept      a std::logic_error leaves a noexcept function on the main thread
//   uncaught-fatal   a ksn::exceptions::fatal nobody catches on the main thread
//   run-guard-fatal  guards itself as run does, then a fatal nobody catches
//   token-watch   prints "token opened in the crash" whenever this executable opens a thread or process
//                 token from then on, then av
//   late-fatal    keeps the module and ends normally; while the process ends, after the library's own
//                 static objects, a fatal is thrown and caught
//   overflow      overflows the main thread's stack by unbounded recursion
//   overflow-worker  a thread (printing "worker ID") overflows its stack
//   logging-worker   a thread writes to the log without pause; once it has written a few entries, av.
//                 The dumper gets 3 s before it is ended
//   filter-fault  a fault provoked in the filter after the dump, then an unhandled exception 0xE0000001
//   handler-fault the same on the crash-handling thread
//   log-fault     faults inside a write to the log (a bad argument for its format)
//   budget-fatal  three fatals thrown and caught (the budget), then a fourth nobody catches
//   full-fatal    full-memory dumps for every process (fraction -1) and the lowest random number, then a
//                 fatal thrown and caught; ends normally
#include "branding/brand_resolution.h"
#include "crashguard/crash_guard_instance.h"
#include "crashguard/crash_guard_module.h"
#include "crashguard/crash_handler.h"
#include "entry/run_crash_guard.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "foreign_throw.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Through a volatile address, so that the compiler cannot prove the write undefined and drop it.
[[gnu::noinline]] void write_to_null() {
    volatile std::uintptr_t zero = 0;
    *reinterpret_cast<volatile char*>(zero) = 0;
}

void print(const char* format, unsigned long value) {
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

SERVICE_STATUS_HANDLE service_status = nullptr;

DWORD WINAPI service_control(DWORD, DWORD, void*, void*) {
    return NO_ERROR;
}

void WINAPI service_main(DWORD, wchar_t**) {
    service_status = RegisterServiceCtrlHandlerExW(L"crash_host_service", service_control, nullptr);
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_RUNNING;
    SetServiceStatus(service_status, &status);
    // The test reads the exit code through a handle it opens while this process runs.
    if (HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\crash_host_service_opened")) {
        WaitForSingleObject(opened, 30000);
        CloseHandle(opened);
    }
    write_to_null();
}

// Made before the library's static objects (the highest priority), so ended after them.
struct late_thrower {
    std::shared_ptr<ksn::crashguard::ICrashGuardModule> module;
    ~late_thrower() {
        if (!module)
            return;
        try {
            throw ksn::exceptions::fatal(9, "thrown while the process ends");
        } catch (const ksn::exceptions::fatal&) {
            print("late fatal caught %lu", 1);
        }
    }
} late [[gnu::init_priority(101)]];

using open_thread_token_function = BOOL(WINAPI*)(HANDLE, DWORD, BOOL, HANDLE*);
using open_process_token_function = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
open_thread_token_function real_open_thread_token;
open_process_token_function real_open_process_token;

// Written without the C runtime: it may run inside the crash.
void say_token_opened() {
    static const char text[] = "token opened in the crash\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof text - 1, &written, nullptr);
}

BOOL WINAPI watched_open_thread_token(HANDLE thread, DWORD access, BOOL as_self, HANDLE* token) {
    say_token_opened();
    return real_open_thread_token(thread, access, as_self, token);
}

BOOL WINAPI watched_open_process_token(HANDLE process, DWORD access, HANDLE* token) {
    say_token_opened();
    return real_open_process_token(process, access, token);
}

// Redirects this executable's import slots of the two token calls (the library is linked into it).
void watch_token_calls() {
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    real_open_thread_token = reinterpret_cast<open_thread_token_function>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "OpenThreadToken")));
    real_open_process_token = reinterpret_cast<open_process_token_function>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "OpenProcessToken")));
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name; ++import) {
        for (auto* slot = reinterpret_cast<void**>(base + import->FirstThunk); *slot; ++slot) {
            void* replacement = nullptr;
            if (*slot == reinterpret_cast<void*>(real_open_thread_token))
                replacement = reinterpret_cast<void*>(&watched_open_thread_token);
            else if (*slot == reinterpret_cast<void*>(real_open_process_token))
                replacement = reinterpret_cast<void*>(&watched_open_process_token);
            if (!replacement)
                continue;
            DWORD protection;
            VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection);
            *slot = replacement;
            VirtualProtect(slot, sizeof(void*), protection, &protection);
            print("watching slot %lu", 1);
        }
    }
}

[[gnu::noinline]] void throw_logic_error() {
    throw std::logic_error("left a noexcept function");
}

[[gnu::noinline]] void throw_through_noexcept() noexcept {
    throw_logic_error();
}

[[gnu::noinline]] void throw_fatal() {
    throw ksn::exceptions::fatal(7, "nobody catches this");
}

// Each call keeps a frame of its own: the use after the call keeps it from becoming a jump. Unbounded as
// far as the compiler can tell.
volatile bool deeper = true;
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!deeper)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

constexpr DWORD unhandled_code = 0xE0000001;

// From another stack depth each time, so that no two throws share a context.
[[gnu::noinline]] void throw_fatal_at(int depth) {
    [[maybe_unused]] volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth > 0) {
        throw_fatal_at(depth - 1);
        // Work after the call: a tail call would make the recursion a loop that throws every depth's
        // fatal from one frame, and the same context then reads as the same exception.
        frame[1] = frame[0];
        return;
    }
    throw ksn::exceptions::fatal(7, "thrown at depth 0");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4)
        return 2;
    const std::wstring scenario = argv[3];
    ksn::log::set_file(argv[2], 0, 0, 0);
    if (scenario == L"run-guard" || scenario == L"run-guard-fatal") {
        const auto subscription = ksn::entry::guard_run(ksn::branding::GetBrand());
        print("thread %lu", GetCurrentThreadId());
        if (scenario == L"run-guard-fatal")
            throw_fatal();
        write_to_null();
        return 5;
    }
    const auto guard = ksn::crashguard::GetCrashGuardModule();
    const std::uint32_t installed =
        argc > 4 ? guard->Install(argv[1], argv[4], 1021, 3) : guard->Install(argv[1], 1021, 3);
    print("installed %lu", installed);
    print("handler %lu", ksn::crashguard::existing_crash_handler()->handling_thread_id());
    print("thread %lu", GetCurrentThreadId());

    if (scenario == L"av") {
        write_to_null();
    } else if (scenario == L"two-threads") {
        HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        auto crasher = [start] {
            WaitForSingleObject(start, INFINITE);
            write_to_null();
        };
        std::thread first(crasher), second(crasher);
        Sleep(100);
        SetEvent(start);
        first.join();
        second.join();
    } else if (scenario == L"protected-av") {
        print("replaced %lu", reinterpret_cast<unsigned long>(SetUnhandledExceptionFilter(nullptr)));
        write_to_null();
    } else if (scenario == L"crash") {
        guard->Crash();
    } else if (scenario == L"crash-async") {
        const auto before = std::chrono::steady_clock::now();
        HANDLE thread = guard->CrashAsync(500);
        const auto after = std::chrono::steady_clock::now();
        print("returned after %lu ms",
              static_cast<unsigned long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count()));
        ksn::log::write(1, "host", "CrashAsync returned");
        if (!thread)
            return 3;
        WaitForSingleObject(thread, 20000);
        return 4;  // the crash should have ended the process
    } else if (scenario == L"service") {
        wchar_t name[] = L"crash_host_service";
        SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 5 : 6;
    } else if (scenario == L"foreign-fatal") {
        static wsc_test::foreign_throw raised("class ksn::exceptions::fatal");
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 4, raised.parameters);
    } else if (scenario == L"uncaught-worker") {
        std::thread worker([] {
            print("worker %lu", GetCurrentThreadId());
            throw std::runtime_error("nobody catches this");
        });
        worker.join();
    } else if (scenario == L"noexcept") {
        throw_through_noexcept();
    } else if (scenario == L"uncaught-fatal") {
        throw_fatal();
    } else if (scenario == L"token-watch") {
        watch_token_calls();
        write_to_null();
    } else if (scenario == L"late-fatal") {
        late.module = guard;
        return 0;
    } else if (scenario == L"overflow") {
        return recurse(0);
    } else if (scenario == L"overflow-worker") {
        std::thread worker([] {
            print("worker %lu", GetCurrentThreadId());
            recurse(0);
        });
        worker.join();
    } else if (scenario == L"logging-worker") {
        ksn::crashguard::existing_crash_handler()->set_dumper_timeout(3000);
        static std::atomic<unsigned long> written{0};
        std::thread([] {
            for (;;) {
                ksn::log::write(1, "host", "worker entry %lu", written.load());
                ++written;
            }
        }).detach();
        while (written < 20)
            Sleep(1);
        write_to_null();
    } else if (scenario == L"filter-fault" || scenario == L"handler-fault") {
        using fault = ksn::crashguard::CrashHandler::crash_time_fault;
        ksn::crashguard::existing_crash_handler()->set_crash_time_fault(
            scenario == L"filter-fault" ? fault::in_filter : fault::on_handling_thread);
        RaiseException(unhandled_code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    } else if (scenario == L"budget-fatal") {
        for (int depth = 1; depth <= 3; ++depth) {
            try {
                throw_fatal_at(depth);
            } catch (const ksn::exceptions::fatal&) {
            }
        }
        throw_fatal_at(4);
    } else if (scenario == L"full-fatal") {
        guard->SetFullDumpFraction(-1);
        ksn::crashguard::existing_crash_handler()->set_process_random(0x80000000u);
        try {
            throw_fatal();
        } catch (const ksn::exceptions::fatal&) {
            print("fatal caught %lu", 1);
        }
        return 0;
    } else if (scenario == L"log-fault") {
        // Read as a wide string where no memory is.
        ksn::log::write(1, "host", L"%s", reinterpret_cast<const wchar_t*>(16));
    } else if (scenario == L"exit") {
        return 0;
    } else {
        return 2;
    }
    return 5;  // every crash scenario ends the process before this
}
