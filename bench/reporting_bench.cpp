// Measures the cost of reporting to Security Center against the stand-in of its prefix, printing the
// figures side by side:
//   reporting_bench.exe                    all measurements
//   reporting_bench.exe child update|noop  one process: a svc update of both products, or nothing; prints
//                                          its peak working set
#include "bench_timing.h"
#include "entry/command_line.h"
#include "entry/log_folder.h"
#include "framework/log.h"
#include "framework/process_values.h"
#include "entry/service_commands.h"
#include "ksn/generic/strings/conversion_traits.h"
#include "ksn/sysutil/scoped_handle.h"
#include "reporting/isv_client.h"
#include "reporting/product_operations.h"
#include "reporting/security_center.h"
#include "reporting/wscsvc_readiness.h"
#include "memory_by_module.h"
#include "security_costs.h"
#include "unix_memory.h"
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
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using bench::clock_type;
constexpr int rounds = 7;
// Enough rounds that the median of the per-round ratios moves by about 0.02 or less from one bench run to
// the next (measured on a machine shared with other builds; with 11 it moved by up to 0.09).
constexpr int relay_rounds = 51;
// Peaks read exactly vary by about 100 KiB from one run to the next.
constexpr int relay_peak_rounds = 11;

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

// Every round's figures of one subject, and their medians. A relay's peaks come from rounds of their own
// (peak_rounds).
struct subject_samples {
    std::vector<child_figures> rounds;
    std::vector<child_figures> peak_rounds;
    double wall_ms = 0;
    double peak_bytes = 0;
};

// Each of `measure`'s subjects, taken in turn round after round so that the machine's changing load falls
// on all of them alike; every other round in the opposite order, so that no subject always runs right
// after the same other one.
std::vector<subject_samples> in_turn(std::size_t subjects, int count,
                                     const std::function<child_figures(std::size_t)>& measure) {
    std::vector<subject_samples> samples(subjects);
    for (int round = 0; round < count; ++round) {
        for (std::size_t step = 0; step < subjects; ++step) {
            const std::size_t i = round % 2 == 0 ? step : subjects - 1 - step;
            samples[i].rounds.push_back(measure(i));
        }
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

// One run of the relay of `folder` with `extra` after its options; `watch` is called over and over while
// it runs (a relay may grow in its last milliseconds). Its wall time. A relay still running after
// relay_run_limit is ended and fails the bench, as does one that fails.
double run_relay(const relay_run& run, const std::wstring& extra, const std::function<void()>& watch) {
    const std::wstring relay = run.folder + L"\\wsc_relay.exe";
    std::wstring command_line = L"\"" + relay + L"\" " + run.options + extra;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto start = clock_type::now();
    if (!CreateProcessW(relay.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("cannot start the relay");
    const ksn::sysutil::unique_handle process_handle(process.hProcess);
    const ksn::sysutil::unique_handle thread_handle(process.hThread);
    DWORD waited = WAIT_TIMEOUT;
    while ((waited = WaitForSingleObject(process.hProcess, watch ? 0 : 100)) == WAIT_TIMEOUT &&
           clock_type::now() - start < relay_run_limit) {
        if (watch)
            watch();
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
    return wall;
}

// A timed run: nothing else is done while the relay runs.
child_figures run_relay_once(const relay_run& run) {
    return {run_relay(run, L"", nullptr), 0};
}

// The Unix processes already looked at for the relays that were followed.
std::set<std::wstring> unix_processes_looked_at;

// A run whose peak resident memory is read as it goes (unix_memory.h). The run carries an option that asks
// nothing but names it ("/bench_run:N", left alone by the relay and the floor), by which it is found.
child_figures relay_peak_once(const relay_run& run) {
    static unsigned count = 0;
    const std::string marker =
        "/bench_run:" + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++count);
    bench::unix_memory memory(marker, unix_processes_looked_at);
    run_relay(run, L" " + std::wstring(marker.begin(), marker.end()), [&memory] { memory.sample(); });
    if (memory.peak_kib() == 0)
        throw std::runtime_error("the relay of " + ksn::generic::strings::to_narrow(run.folder) +
                                 " was not found under Z:\\proc");
    return {0, static_cast<double>(memory.peak_kib()) * 1024};
}

// Whether two paths name the same file.
bool same_file(const std::wstring& a, const std::wstring& b) {
    const auto identity = [](const std::wstring& path) {
        BY_HANDLE_FILE_INFORMATION info{};
        const ksn::sysutil::unique_file_handle file(CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file || !GetFileInformationByHandle(file.get(), &info))
            return std::tuple<DWORD, DWORD, DWORD>{0, 0, 0};
        return std::tuple<DWORD, DWORD, DWORD>{info.dwVolumeSerialNumber, info.nFileIndexHigh,
                                               info.nFileIndexLow};
    };
    const auto first = identity(a);
    return std::get<0>(first) != 0 && first == identity(b);
}

// `source` as `target`: a second name of the same file where the file system allows (then the relays of
// both folders run from the same pages of the system's file cache, as a copy would not), else a copy. A
// name that already is the file stays (this program has the program folder's runtime loaded, and a file
// mapped as an image cannot be deleted).
void place_file(const std::wstring& source, const std::wstring& target) {
    if (same_file(source, target))
        return;
    DeleteFileW(target.c_str());
    if (!CreateHardLinkW(target.c_str(), source.c_str(), nullptr) &&
        !CopyFileW(source.c_str(), target.c_str(), FALSE))
        throw std::runtime_error("cannot place " + ksn::generic::strings::to_narrow(target));
}

// A sibling folder of the program folder, "<program folder>-<name>": the installation's ProgramFolder
// value matches it as well (a prefix match), so a relay there resolves the same installation. With
// `library`, the folder gets the relay with the runtime DLLs it links and `library` (wsc_noop.dll, whose
// run returns at once, wsc_floor.dll, the floor of a run, wsc_floor_locale.dll, the floor with the
// runtime's locale, or the product's wsc.dll) as its wsc.dll; without, it must hold a product already.
// `relay` is the program folder's file that becomes its wsc_relay.exe; with `suite_modules` it also gets
// the suite's modules, which the library loads from its own folder.
std::wstring sibling_folder(const std::wstring& name, const std::wstring& library,
                            const std::wstring& relay = L"wsc_relay.exe", bool suite_modules = false) {
    std::wstring program = wsc_test::bin_folder();
    program.pop_back();
    const std::wstring folder = program + L"-" + name;
    if (library.empty())
        return GetFileAttributesW((folder + L"\\wsc.dll").c_str()) == INVALID_FILE_ATTRIBUTES ? L"" : folder;
    CreateDirectoryW(folder.c_str(), nullptr);
    place_file(program + L"\\" + library, folder + L"\\wsc.dll");
    place_file(program + L"\\" + relay, folder + L"\\wsc_relay.exe");
    for (const wchar_t* file : {L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"})
        place_file(program + L"\\" + file, folder + L"\\" + file);
    for (const wchar_t* file : {L"log.dll", L"ksnProperty.dll", L"dll_loader.dll", L"Vexdump32.exe"}) {
        if (suite_modules)
            place_file(program + L"\\" + file, folder + L"\\" + file);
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
// their spread and both subjects' medians; without a target (0) the same figures for information.
void print_target(const char* name, const subject_samples& measured, const subject_samples& reference,
                  double (*figure)(const child_figures&), const char* unit, double target = 0) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.rounds.size() && i < reference.rounds.size(); ++i)
        ratios.push_back(figure(measured.rounds[i]) / figure(reference.rounds[i]));
    const double ratio = median(ratios);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-58s %10.1f %s / %10.1f %s = %5.3f (%5.3f .. %5.3f)", name,
                figure({measured.wall_ms, measured.peak_bytes}), unit,
                figure({reference.wall_ms, reference.peak_bytes}), unit, ratio, *lowest, *highest);
    if (target > 0)
        std::printf("  target <= %.2f  %s\n", target, ratio <= target ? "met" : "not met");
    else
        std::printf("  (information)\n");
}

// What `measured` holds beyond `reference` at its peak: the median of the per-round differences, with
// their spread and both subjects' medians; with a target (KiB) also the verdict.
void print_excess(const char* name, const subject_samples& measured, const subject_samples& reference,
                  double target_kib = 0) {
    std::vector<double> differences;
    for (std::size_t i = 0; i < measured.peak_rounds.size() && i < reference.peak_rounds.size(); ++i)
        differences.push_back(peak_of(measured.peak_rounds[i]) - peak_of(reference.peak_rounds[i]));
    const double difference = median(differences);
    const auto [lowest, highest] = std::minmax_element(differences.begin(), differences.end());
    std::printf("%-58s %10.1f KiB - %10.1f KiB = %5.0f KiB (%.0f .. %.0f)", name, measured.peak_bytes / 1024,
                reference.peak_bytes / 1024, difference, *lowest, *highest);
    if (target_kib > 0)
        std::printf("  target <= %.0f KiB  %s\n", target_kib, difference <= target_kib ? "met" : "not met");
    else
        std::printf("  (information)\n");
}

// The security work of a run, piece by piece (security_costs.h), and what it adds up to per job.
void print_security_costs(const std::vector<bench::security_cost>& costs) {
    double update = 0;
    double idle = 0;
    std::printf(
        "    read with: the security work of a run, one call each (calls in a svc update, in a run asking "
        "nothing):");
    for (const bench::security_cost& cost : costs) {
        std::printf(" %s %.2f ms (%d, %d);", cost.what, cost.milliseconds, cost.per_update, cost.per_idle);
        update += cost.milliseconds * cost.per_update;
        idle += cost.milliseconds * cost.per_idle;
    }
    std::printf(" together %.1f ms and %.1f ms; each log entry's own checks: the log's lines\n", update,
                idle);
}

// The lines of a file (its entries, for a log), 0 when it cannot be read.
std::size_t lines_of(const std::wstring& path) {
    const ksn::sysutil::unique_file_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr));
    std::size_t lines = 0;
    char buffer[16384];
    DWORD read = 0;
    while (file && ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read != 0)
        lines += static_cast<std::size_t>(std::count(buffer, buffer + read, '\n'));
    return lines;
}

// The entries one run adds to `log_file` (the log folder's wsc.log for the product, wsc_floor.log for the
// floor): its lines counted before and after.
std::size_t entries_of_run(const std::function<void()>& run, const std::wstring& log_file) {
    const std::size_t before = lines_of(log_file);
    run();
    const std::size_t after = lines_of(log_file);
    return after > before ? after - before : 0;
}

// What one log entry costs here, written through log.dll into a file of the log folder as a run writes
// its entries (the median of 31, after one that opens the folder chain and the file first).
double one_log_entry_ms() {
    ksn::log::set_file(ksn::entry::log_folder() + L"\\reporting_bench.log", 4194304, 0, 1);
    ksn::log::write(1, "wsc", L"bench entry");
    std::vector<double> times;
    for (int i = 0; i < 31; ++i)
        times.push_back(milliseconds([i] { ksn::log::write(1, "wsc", L"bench entry %d", i); }));
    return median(times);
}

void print_ratio(const char* name, double measured, double reference, const char* unit, const char* target) {
    std::printf("%-58s %10.1f %s / %10.1f %s = %5.3f  (%s)\n", name, measured, unit, reference, unit,
                measured / reference, target);
}

// Where a relay's memory goes beyond its floor's, by module, after the run: the relay of
// relay_memory.cpp beside the product's wsc.dll and beside the floor's, each folder named the installed
// one for its runs (the floor reads the suite's modules from there).
void print_memory_by_module(const std::wstring& program_folder) {
    const std::wstring product = sibling_folder(L"memory", L"wsc.dll", L"wsc_relay_memory.exe", true);
    const std::wstring floor =
        sibling_folder(L"memory-floor", L"wsc_floor.dll", L"wsc_relay_memory.exe", true);
    const auto memory_of = [&program_folder](const std::wstring& folder, const std::wstring& options) {
        std::vector<bench::memory_map> runs;
        for (int i = 0; i < 3; ++i) {
            name_installed_folder(folder);
            const std::wstring relay = folder + L"\\wsc_relay.exe";
            const auto result = wsc_test::run_process(relay, L"\"" + relay + L"\" " + options);
            name_installed_folder(program_folder);
            if (result.exit_code != 0)
                throw std::runtime_error("the relay of memory failed: " + result.output);
            runs.push_back(bench::parse_relay_memory(result.output));
        }
        return bench::median_by_module(runs);
    };
    for (const auto& [job, options] :
         {std::pair<const char*, std::wstring>{"a run asking nothing", idle_options},
          std::pair<const char*, std::wstring>{"a svc update", update_options}}) {
        std::printf(
            "    read with: where %s holds more than its floor after the run, by module (KiB touched/own, "
            "medians of 3): %s\n",
            job, bench::differences(memory_of(product, options), memory_of(floor, options), 16).c_str());
    }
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
    std::vector<relay_run> relay_runs{
        {program_folder},
        {sibling_folder(L"noop", L"wsc_noop.dll")},
        {floor_folder},
        {program_folder, idle_options},
        {floor_folder, idle_options},
        {sibling_folder(L"floor-locale", L"wsc_floor_locale.dll"), idle_options}};
    if (!before_folder.empty()) {
        relay_runs.push_back({before_folder, update_options, true});
        relay_runs.push_back({before_folder, idle_options, true});
    }
    // Runs `run` with `once` (a timed run or a followed one), the installation naming its folder first when
    // it must be the installed relay.
    const auto run_installed = [&program_folder](const relay_run& run,
                                                 child_figures (*once)(const relay_run&)) {
        if (!run.installed)
            return once(run);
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
        return once(run);
    };
    // A first round warms the caches (and registers with the brand's name).
    for (const relay_run& run : relay_runs)
        run_installed(run, run_relay_once);
    // Wall times and peaks in rounds of their own: reading a relay's memory as it runs takes time from it.
    const std::vector<subject_samples> relays = in_turn(relay_runs.size(), relay_rounds, [&](std::size_t i) {
        return run_installed(relay_runs[i], run_relay_once);
    });
    const std::vector<subject_samples> relay_peaks =
        in_turn(relay_runs.size(), relay_peak_rounds,
                [&](std::size_t i) { return run_installed(relay_runs[i], relay_peak_once); });
    // Each subject's wall times from the timed rounds, its peaks from the followed ones.
    std::vector<subject_samples> subjects = relays;
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        subjects[i].peak_bytes = relay_peaks[i].peak_bytes;
        subjects[i].peak_rounds = relay_peaks[i].rounds;
    }
    const subject_samples& relay_update = subjects[0];
    const subject_samples& relay_noop = subjects[1];
    const subject_samples& relay_floor = subjects[2];
    const subject_samples& relay_idle = subjects[3];
    const subject_samples& relay_idle_floor = subjects[4];
    const subject_samples& relay_idle_locale_floor = subjects[5];
    constexpr std::size_t before_update = 6;
    constexpr std::size_t before_idle = 7;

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
                 "ms", 1.05);
    print_excess("relay run asking nothing over its floor, peak working set", relay_idle, relay_idle_floor,
                 1024);
    print_target("relay svc update vs its floor, wall time", relay_update, relay_floor, wall_of, "ms", 1.05);
    print_excess("relay svc update over its floor, peak working set", relay_update, relay_floor, 1024);
    print_excess("    read with: the floor with the runtime's locale over the floor, peak working set",
                 relay_idle_locale_floor, relay_idle_floor);
    // Paired round by round as the targets are: a ratio of the two medians moved by 0.05 between runs.
    print_target("    read with: the floor with the runtime's locale vs the floor, wall time",
                 relay_idle_locale_floor, relay_idle_floor, wall_of, "ms");
    const thread_cost thread = one_more_thread();
    std::printf(
        "    read with: one more thread here takes %.1f ms to start and join and adds %.0f KiB of working "
        "set while it runs\n",
        thread.start_and_join_ms, thread.working_set_kib);
    print_security_costs(bench::measure_security_costs());
    {
        // The entries each job writes (the library's messages of a run) and the floor's one.
        const std::wstring logs = ksn::entry::log_folder();
        const auto entries = [&](std::size_t subject, const wchar_t* file) {
            return entries_of_run([&] { run_installed(relay_runs[subject], run_relay_once); }, logs + file);
        };
        const std::size_t update_entries = entries(0, L"\\wsc.log");
        const std::size_t update_floor_entries = entries(2, L"\\wsc_floor.log");
        const std::size_t idle_entries = entries(3, L"\\wsc.log");
        const std::size_t idle_floor_entries = entries(4, L"\\wsc_floor.log");
        const double entry = one_log_entry_ms();
        const auto more = [entry](std::size_t product, std::size_t floor) {
            return product > floor ? static_cast<double>(product - floor) * entry : 0.0;
        };
        std::printf(
            "    read with: log entries of a run (svc update, asking nothing): the library's %zu and %zu, "
            "the "
            "floor's %zu and %zu; one entry through log.dll here %.2f ms, so the entries the floor leaves "
            "out "
            "take %.1f ms and %.1f ms\n",
            update_entries, idle_entries, update_floor_entries, idle_floor_entries, entry,
            more(update_entries, update_floor_entries), more(idle_entries, idle_floor_entries));
    }
    print_memory_by_module(program_folder);
    if (subjects.size() > before_idle) {
        // Before and after in one run: the relay must be no slower than the product before.
        print_target("relay svc update vs the product before, wall time", relay_update,
                     subjects[before_update], wall_of, "ms", 1.0);
        print_target("relay run asking nothing vs the product before, wall time", relay_idle,
                     subjects[before_idle], wall_of, "ms", 1.0);
        print_ratio("    read with: svc update, peak working set", relay_update.peak_bytes / 1024,
                    subjects[before_update].peak_bytes / 1024, "KiB", "information");
        print_ratio("    read with: run asking nothing, peak working set", relay_idle.peak_bytes / 1024,
                    subjects[before_idle].peak_bytes / 1024, "KiB", "information");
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
        // The security work of a run alone, to measure a change to it without the whole bench.
        if (argc == 2 && std::wstring(argv[1]) == L"security") {
            print_security_costs(bench::measure_security_costs());
            return 0;
        }
        return measure();
    } catch (const std::exception& e) {
        std::printf("bench failed: %s\n", e.what());
        return 1;
    }
}
