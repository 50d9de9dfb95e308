// Measures the cost of reporting to Security Center against the stand-in of its prefix, printing the
// figures side by side:
//   reporting_bench.exe                    all measurements
//   reporting_bench.exe child update|noop  one process: a svc update of both products, or nothing; prints
//                                          its peak working set
#include "bench_timing.h"
#include "entry/command_line.h"
#include "framework/process_values.h"
#include "entry/service_commands.h"
#include "ksn/generic/strings/conversion_traits.h"
#include "ksn/sysutil/scoped_handle.h"
#include "reporting/isv_client.h"
#include "reporting/product_operations.h"
#include "reporting/security_center.h"
#include "reporting/wscsvc_readiness.h"
#include "support/process.h"

#include <objbase.h>
#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::clock_type;
constexpr int rounds = 7;
constexpr int relay_rounds = 11;

// The names the brand gives the installed product, so the relay and this program agree on the registration.
const wchar_t* const display_name = L"Orvik Antivirus";
const wchar_t* const registry_subkey = L"SOFTWARE\\Orvik Software\\Orvik\\Wsc";
// Options that ask nothing: no mode, no argument.
const wchar_t* const idle_options = L"/update /x:y";
const wchar_t* const update_command =
    L"wsc_relay.exe /svc /update /av_as /firewall /state:on /signatures:up_to_date";

void set_run_values() {
    ksn::wsc::product_display_name = display_name;
    ksn::wsc::wsc_registry_subkey = registry_subkey;
}

using bench::median;
using bench::milliseconds;

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

void wscctl(const std::wstring& arguments) {
    const auto result = wsc_test::run_process(system_folder() + L"\\wscctl.exe", L"wscctl " + arguments);
    if (result.exit_code != 0)
        throw std::runtime_error("wscctl failed: " + result.output);
}

int child(const std::wstring& mode) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int code = 0;
    if (mode == L"update") {
        set_run_values();
        try {
            ksn::wsc::security_center_operations operations;
            ksn::wsc::process_service_command(ksn::command_line(update_command), operations);
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
            code = 2;
        }
    }
    CoUninitialize();
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("peak=%lu\n", static_cast<unsigned long>(counters.PeakWorkingSetSize));
    return code;
}

struct child_figures {
    double wall_ms;
    double peak_bytes;
};

// Every round's figures of one subject, and their medians.
struct subject_samples {
    std::vector<child_figures> rounds;
    double wall_ms = 0;
    double peak_bytes = 0;
};

// Each of `measure`'s subjects, taken in turn round after round so that the machine's changing load falls
// on all of them alike.
std::vector<subject_samples> in_turn(std::size_t subjects, int count,
                                     const std::function<child_figures(std::size_t)>& measure) {
    std::vector<subject_samples> samples(subjects);
    for (int round = 0; round < count; ++round) {
        for (std::size_t i = 0; i < subjects; ++i)
            samples[i].rounds.push_back(measure(i));
    }
    for (subject_samples& subject : samples) {
        std::vector<double> walls, peaks;
        for (const child_figures& figures : subject.rounds) {
            walls.push_back(figures.wall_ms);
            peaks.push_back(figures.peak_bytes);
        }
        subject.wall_ms = median(walls);
        subject.peak_bytes = median(peaks);
    }
    return samples;
}

// One bench process in `mode`: its wall time and the peak working set it reports.
child_figures run_child_once(const std::wstring& mode) {
    const std::wstring self = wsc_test::bin_folder() + L"reporting_bench.exe";
    wsc_test::process_result result{};
    const double wall =
        milliseconds([&] { result = wsc_test::run_process(self, L"reporting_bench.exe child " + mode); });
    if (result.exit_code != 0)
        throw std::runtime_error("bench child failed: " + result.output);
    const auto at = result.output.find("peak=");
    return {wall, at == std::string::npos ? 0.0 : std::stod(result.output.substr(at + 5))};
}

const std::wstring update_options = L"/svc /update /av_as /firewall /state:on /signatures:up_to_date";

struct relay_run {
    std::wstring folder;
    std::wstring options = update_options;
    // The folder is made the installed one for the run (the product before, see name_installed_folder);
    // the floor and the run that returns at once read the program folder from the installation.
    bool installed = false;
};

// How long one relay run may take before the bench gives it up: a svc update takes well under a second
// here, and the floor gives its own workers 120 s.
constexpr auto relay_run_limit = std::chrono::seconds(150);

// One run of the relay of `folder`: its wall time and its peak working set, read while it runs (an ended
// process has no counters left under Wine). A relay still running after relay_run_limit is ended and
// fails the bench.
child_figures run_relay_once(const relay_run& run) {
    const std::wstring relay = run.folder + L"\\wsc_relay.exe";
    std::wstring command_line = L"\"" + relay + L"\" " + run.options;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto start = clock_type::now();
    if (!CreateProcessW(relay.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("cannot start the relay");
    const ksn::sysutil::unique_handle process_handle(process.hProcess);
    const ksn::sysutil::unique_handle thread_handle(process.hThread);
    SIZE_T peak = 0;
    DWORD waited = WAIT_TIMEOUT;
    while ((waited = WaitForSingleObject(process.hProcess, 2)) == WAIT_TIMEOUT &&
           clock_type::now() - start < relay_run_limit) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters))
            peak = std::max(peak, counters.PeakWorkingSetSize);
    }
    const double wall = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, ERROR_TIMEOUT);
        WaitForSingleObject(process.hProcess, 10000);
        throw std::runtime_error("the relay of " + ksn::generic::strings::to_narrow(run.folder) +
                                 " did not end within " + std::to_string(relay_run_limit.count()) + " s");
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0)
        throw std::runtime_error("the relay of " + ksn::generic::strings::to_narrow(run.folder) +
                                 " failed: " + std::to_string(code));
    return {wall, static_cast<double>(peak)};
}

// A sibling folder of the program folder, "<program folder>-<name>": the installation's ProgramFolder
// value matches it as well (a prefix match), so a relay there resolves the same installation. With
// `library`, the folder gets the relay with the runtime DLLs it links and `library` (wsc_noop.dll, whose
// run returns at once, or wsc_floor.dll, the floor of a run) as its wsc.dll; without, it must hold a
// product already.
std::wstring sibling_folder(const std::wstring& name, const std::wstring& library) {
    std::wstring program = wsc_test::bin_folder();
    program.pop_back();
    const std::wstring folder = program + L"-" + name;
    if (library.empty())
        return GetFileAttributesW((folder + L"\\wsc.dll").c_str()) == INVALID_FILE_ATTRIBUTES ? L"" : folder;
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW((program + L"\\wsc_relay.exe").c_str(), (folder + L"\\wsc_relay.exe").c_str(), FALSE) ||
        !CopyFileW((program + L"\\" + library).c_str(), (folder + L"\\wsc.dll").c_str(), FALSE))
        throw std::runtime_error("cannot copy the library for the relay");
    for (const wchar_t* runtime : {L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"}) {
        if (!CopyFileW((program + L"\\" + runtime).c_str(), (folder + L"\\" + runtime).c_str(), FALSE))
            throw std::runtime_error("cannot copy the runtime for the relay");
    }
    return folder;
}

// Makes the relay of `folder` the installed one: the installation's ProgramFolder names it. The library
// takes svc commands only from the installed relay, and the product before has that check too, so each
// of its runs from the sibling folder is preceded by this (outside its timing), and the program folder is
// named again after it.
void name_installed_folder(const std::wstring& folder) {
    const auto size = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    if (RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Software\\Orvik", L"ProgramFolder", REG_SZ,
                        folder.c_str(), size) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set the installation's program folder");
}

std::size_t working_set() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

struct thread_cost {
    double start_and_join_ms;
    double working_set_kib;
};

// What one more thread costs on this system: the time to start and join one that does nothing, and the
// working set one adds while it runs (medians of 5). A svc update runs its two status calls on two
// workers; the floor makes one of them on the calling thread.
thread_cost one_more_thread() {
    std::vector<double> times, sizes;
    for (int i = 0; i < 5; ++i) {
        times.push_back(milliseconds([] { std::thread([] {}).join(); }));
        std::promise<void> started, release;
        std::shared_future<void> released = release.get_future().share();
        const std::size_t before = working_set();
        std::thread worker([&started, released] {
            started.set_value();
            released.wait();
        });
        started.get_future().wait();
        const std::size_t during = working_set();
        release.set_value();
        worker.join();
        sizes.push_back((static_cast<double>(during) - static_cast<double>(before)) / 1024);
    }
    return {median(times), median(sizes)};
}

double wall_of(const child_figures& figures) {
    return figures.wall_ms;
}
double peak_of(const child_figures& figures) {
    return figures.peak_bytes / 1024;
}

// A figure against its target: the median of the per-round ratios of `measured` to `reference`, with
// their spread and both subjects' medians.
void print_target(const char* name, const subject_samples& measured, const subject_samples& reference,
                  double (*figure)(const child_figures&), const char* unit, double target) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.rounds.size() && i < reference.rounds.size(); ++i)
        ratios.push_back(figure(measured.rounds[i]) / figure(reference.rounds[i]));
    const double ratio = median(ratios);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-58s %10.1f %s / %10.1f %s = %5.3f (%5.3f .. %5.3f)  target <= %.2f  %s\n", name,
                figure({measured.wall_ms, measured.peak_bytes}), unit,
                figure({reference.wall_ms, reference.peak_bytes}), unit, ratio, *lowest, *highest, target,
                ratio <= target ? "met" : "not met");
}

void print_ratio(const char* name, double measured, double reference, const char* unit, const char* target) {
    std::printf("%-58s %10.1f %s / %10.1f %s = %5.3f  (%s)\n", name, measured, unit, reference, unit,
                measured / reference, target);
}

int measure() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    set_run_values();
    wscctl(L"reset");
    // The bench and its relays from build/bin are not signed callers; the check would also add the
    // server's own cost to the figures of the library.
    wscctl(L"script caller-check off");
    ksn::wsc::register_av_as();
    ksn::wsc::register_firewall();

    // (a), (d): a process reporting both products vs one that reports nothing.
    const std::vector<subject_samples> children =
        in_turn(2, rounds, [](std::size_t i) { return run_child_once(i == 0 ? L"update" : L"noop"); });
    const subject_samples& update = children[0];
    const subject_samples& noop = children[1];

    // The relay of the program folder (this program runs from there, so the self-protection driver trusts
    // it as the relay's parent), the same relay with a wsc.dll that does nothing, with the floor (the
    // platform calls of a run, bench/floor_wsc.c) and, when scripts/bench built it, the product before.
    std::wstring program_folder = wsc_test::bin_folder();
    program_folder.pop_back();
    const std::wstring floor_folder = sibling_folder(L"floor", L"wsc_floor.dll");
    const std::wstring before_folder = sibling_folder(L"before", L"");
    std::vector<relay_run> relay_runs{{program_folder},
                                      {sibling_folder(L"noop", L"wsc_noop.dll")},
                                      {floor_folder},
                                      {program_folder, idle_options},
                                      {floor_folder, idle_options}};
    if (!before_folder.empty()) {
        relay_runs.push_back({before_folder, update_options, true});
        relay_runs.push_back({before_folder, idle_options, true});
    }
    const auto run_installed = [&program_folder](const relay_run& run) {
        if (!run.installed)
            return run_relay_once(run);
        name_installed_folder(run.folder);
        struct named_again {
            const std::wstring& folder;
            ~named_again() {
                try {
                    name_installed_folder(folder);
                } catch (...) {
                }
            }
        } program{program_folder};
        return run_relay_once(run);
    };
    // A first round warms the caches (and registers with the brand's name).
    for (const relay_run& run : relay_runs)
        run_installed(run);
    const std::vector<subject_samples> relays =
        in_turn(relay_runs.size(), relay_rounds, [&](std::size_t i) { return run_installed(relay_runs[i]); });
    const subject_samples& relay_update = relays[0];
    const subject_samples& relay_noop = relays[1];
    const subject_samples& relay_floor = relays[2];
    const subject_samples& relay_idle = relays[3];
    const subject_samples& relay_idle_floor = relays[4];

    // (b): both status calls delayed 300 ms each, run at once, vs one of them alone.
    wscctl(L"script UpdateStatus delay 300");
    std::vector<double> both;
    std::vector<double> single;
    for (int i = 0; i < 3; ++i) {
        both.push_back(milliseconds([] {
            ksn::wsc::update_av_as(ksn::wsc::prod_state::on, ksn::wsc::signature_status::up_to_date, 1, 1, 1);
        }));
        single.push_back(milliseconds([] {
            ksn::wsc::update_interface_status(ksn::wsc::isv_interface::as_status, ksn::wsc::prod_state::on,
                                              ksn::wsc::signature_status::up_to_date);
        }));
    }
    wscctl(L"script clear");
    // What the three substatus calls that follow the two status calls take on their own (not delayed).
    std::vector<double> substatus;
    for (int i = 0; i < 3; ++i) {
        substatus.push_back(milliseconds([] {
            ksn::wsc::update_substatus(1, ksn::wsc::substatus_method::scan);
            ksn::wsc::update_substatus(1, ksn::wsc::substatus_method::settings);
            ksn::wsc::update_substatus(1, ksn::wsc::substatus_method::protection_update);
        }));
    }
    // The readiness check each Security Center call makes first, for reading (a).
    const double readiness = milliseconds([] {
                                 for (int i = 0; i < 20; ++i)
                                     ksn::wsc::ensure_wscsvc_ready();
                             }) /
                             20.0;

    // (c): twenty E_PENDING answers, each followed by a 50 ms sleep.
    std::vector<double> pending;
    for (int i = 0; i < 3; ++i) {
        wscctl(L"script IWscFWStatus.UpdateStatus pending 20");
        pending.push_back(milliseconds([] { ksn::wsc::update_firewall(ksn::wsc::prod_state::on); }));
    }

    // The stand-in's own cost of one firewall update without E_PENDING, for reading (c).
    std::vector<double> plain;
    for (int i = 0; i < 3; ++i)
        plain.push_back(milliseconds([] { ksn::wsc::update_firewall(ksn::wsc::prod_state::on); }));
    // What twenty 50 ms sleeps take on this system.
    const double sleeps = milliseconds([] {
        for (int i = 0; i < 20; ++i)
            Sleep(50);
    });

    std::printf(
        "medians of %d relay runs and %d bench processes, each kind taken in turn, and of 3 calls (b, c)\n",
        relay_rounds, rounds);
    // Issue 7's figures against a bare relay and an empty bench process: information only (the floors
    // below are the limit).
    print_ratio("(a) relay svc update vs relay with a run that returns at once", relay_update.wall_ms,
                relay_noop.wall_ms, "ms", "information");
    print_ratio("(d) relay svc update vs bare relay, peak working set", relay_update.peak_bytes / 1024,
                relay_noop.peak_bytes / 1024, "KiB", "information");
    print_ratio("    the floor of a svc update vs bare relay, wall time", relay_floor.wall_ms,
                relay_noop.wall_ms, "ms", "information");
    print_ratio("(a) svc update process vs empty process, wall time", update.wall_ms, noop.wall_ms, "ms",
                "information");
    std::printf(
        "    (a) read with: one readiness check (service query) %.1f ms; one firewall update %.1f ms\n",
        readiness, median(plain));
    print_ratio("(b) update_av_as, 300 ms per call, vs one interface", median(both), median(single), "ms",
                "target <= 1.15");
    std::printf(
        "    (b) read with: the three substatus calls after the workers take %.1f ms; without them %.3f\n",
        median(substatus), (median(both) - median(substatus)) / median(single));
    print_ratio("(c) 20 E_PENDING answers vs 1000 ms", median(pending), 1000.0, "ms", "target 0.9 .. 1.1");
    std::printf(
        "    (c) read with: one firewall update without E_PENDING %.1f ms; twenty Sleep(50) %.1f ms; so one "
        "repeated call of the stand-in costs %.1f ms\n",
        median(plain), sleeps, (median(pending) - median(plain) - sleeps) / 20.0);
    print_ratio("(d) svc update process vs empty process, peak working set", update.peak_bytes / 1024,
                noop.peak_bytes / 1024, "KiB", "information");

    std::printf(
        "the library's own cost: each ratio is the median of %d rounds' ratios (spread: lowest .. "
        "highest), the two runs of a round taken one after the other\n",
        relay_rounds);
    print_target("relay run asking nothing vs its floor, wall time", relay_idle, relay_idle_floor, wall_of,
                 "ms", 1.08);
    print_target("relay run asking nothing vs its floor, peak working set", relay_idle, relay_idle_floor,
                 peak_of, "KiB", 1.03);
    print_target("relay svc update vs its floor, wall time", relay_update, relay_floor, wall_of, "ms", 1.08);
    print_target("relay svc update vs its floor, peak working set", relay_update, relay_floor, peak_of, "KiB",
                 1.03);
    const thread_cost thread = one_more_thread();
    std::printf(
        "    read with: one more thread here takes %.1f ms to start and join and adds %.0f KiB of working "
        "set while it runs\n",
        thread.start_and_join_ms, thread.working_set_kib);
    if (relays.size() > 6) {
        // Before and after in one run: the new relay must be at least 15% faster than today's.
        print_target("relay svc update vs the product before, wall time", relay_update, relays[5], wall_of,
                     "ms", 0.85);
        print_target("relay run asking nothing vs the product before, wall time", relay_idle, relays[6],
                     wall_of, "ms", 0.85);
        print_ratio("    read with: svc update, peak working set", relay_update.peak_bytes / 1024,
                    relays[5].peak_bytes / 1024, "KiB", "information");
        print_ratio("    read with: run asking nothing, peak working set", relay_idle.peak_bytes / 1024,
                    relays[6].peak_bytes / 1024, "KiB", "information");
    } else {
        std::printf("before/after: no product before in %ls-before (scripts/bench builds it)\n",
                    program_folder.c_str());
    }
    CoUninitialize();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        if (argc == 3 && std::wstring(argv[1]) == L"child")
            return child(argv[2]);
        return measure();
    } catch (const std::exception& e) {
        std::printf("bench failed: %s\n", e.what());
        return 1;
    }
}
