// How the cost grows with the work: each row a size and its time, then the growth from the smallest to the
// largest size as the time factor per factor 10 in size (linear growth: at most 12). Run from the program
// folder of scripts/bench's prefix (the self-protection driver trusts it as the relays' parent):
//   growth_bench.exe     setup.ini parts, the INI parser per encoding, registered installations and
//                        concurrent relays
#include "bench_timing.h"
#include "branding/installation_match.h"
#include "setupkit/ini_file.h"
#include "setupkit/setup_info.h"
#include "standin.h"
#include "support/process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::clock_type;

using bench::median;
using bench::milliseconds;

// The median of `rounds` timings of `work`.
double timed(int rounds, const std::function<void()>& work) {
    // Needs at least one round, because median indexes into the sorted times. An exception from
    // `work` passes straight through and ends the whole bench, so a failed round never enters the
    // figures.
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(milliseconds(work));
    return median(times);
}

// The word is only printed: a target that is not met leaves the exit code at 0, while lost or
// wrong work throws and ends the run with 1.
const char* verdict(bool met) {
    return met ? "met" : "not met";
}

// The growth verdict of a table: time factor per factor 10 in size, from its first to its last row.
void print_growth(const char* table, double smallest_size, double smallest_ms, double largest_size,
                  double largest_ms) {
    // 10 to 10000 parts is 3 decades, 1 to 32 relays about 1.5. The two sizes must differ, or the
    // division below has a zero divisor.
    const double decades = std::log10(largest_size / smallest_size);
    // Takes the decades-th root of the time factor, so tables with different spans can share one
    // target. Over 3 decades a time factor of 1000 gives 10 (linear) and 1728 gives exactly 12;
    // over the relays' 1.5 decades the limit is reached at about x42.
    const double per_decade = std::pow(largest_ms / smallest_ms, 1.0 / decades);
    std::printf("%-58s size x%.0f, time x%.1f: per factor 10 in size = %.2f  (target <= 12)  %s\n", table,
                largest_size / smallest_size, largest_ms / smallest_ms, per_decade,
                verdict(per_decade <= 12));
}

// GetTempPathW ends its path with a backslash, so the name is appended directly; the result has
// none, and callers add their own. A folder left by an earlier run makes CreateDirectoryW fail,
// which is harmless here.
std::wstring temp_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"wsc_growth";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// CREATE_ALWAYS truncates an existing file, which lets one path be reused for texts of different
// sizes. A short write counts as a failure, since the rows would otherwise time less work than
// they claim.
void write_file(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write a bench file");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the check, so that the throw below leaves no open handle.
    CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write a bench file");
}

// setup.ini with `parts` current and as many latest parts, as the setup program writes it.
std::string setup_ini(int parts) {
    std::string text = "[Common]\r\nGUID={0F0E0D0C-0B0A-0908-0706-050403020100}\r\nEdition=14\r\n";
    for (const char* kind : {"current", "latest"}) {
        text += std::string("[product.parts.") + kind + "]\r\n";
        // With 2 parts each section gets part0=Part 0,2208,1734500000 and part1=Part
        // 1,2209,1734500000. Both sections carry the same lines, so the file grows by two lines
        // per part.
        for (int i = 0; i < parts; ++i)
            text += "part" + std::to_string(i) + "=Part " + std::to_string(i) + "," +
                    std::to_string(2208 + i) + ",1734500000\r\n";
    }
    return text;
}

void setup_ini_rows(const std::wstring& folder) {
    std::printf("growth: the installation state read (setup.ini loaded and read), median of 9\n");
    // Ascending order matters: print_growth gets the first and last entries as the smallest and
    // largest size.
    const int sizes[] = {10, 100, 1000, 10000};
    std::vector<double> times;
    for (const int parts : sizes) {
        const std::wstring path = folder + L"\\setup_" + std::to_wstring(parts) + L".ini";
        write_file(path, setup_ini(parts));
        std::size_t read_parts = 0;
        // Every round builds a new IniFile and setup_info, so each timing covers a full load and
        // read with nothing kept from the round before.
        times.push_back(timed(9, [&] {
            ksn::setupkit::IniFile file;
            if (!file.Load(path))
                throw std::runtime_error("setup.ini not loaded");
            ksn::setupkit::setup_info info;
            ksn::setupkit::read_setup_info(file, info);
            read_parts = info.current_parts.size();
        }));
        // Checked outside the timed work, on the count the last round left behind. Only the
        // current parts are counted, not the latest ones.
        if (read_parts != static_cast<std::size_t>(parts))
            throw std::runtime_error("setup.ini: parts lost");
        std::printf("    %5d parts%45s %10.3f ms\n", parts, "", times.back());
    }
    print_growth("growth: setup.ini read, 10 .. 10000 parts", sizes[0], times.front(), sizes[3],
                 times.back());
}

// An INI text of about `size` bytes: sections of ten keys.
std::wstring ini_text(std::size_t size) {
    // `size` counts UTF-16 units, not encoded bytes: a UTF-16 file comes out about twice as long,
    // and UTF-8 adds 2 bytes per key line for the two accented letters.
    std::wstring text;
    for (int section = 0; text.size() < size; ++section) {
        text += L"[section" + std::to_wstring(section) + L"]\r\n";
        // The size is tested before every key as well, so the text overshoots by less than one
        // line and the last section may hold fewer than ten keys. Key names restart at key0 in
        // each section, and section names never repeat.
        for (int key = 0; key < 10 && text.size() < size; ++key)
            text += L"key" + std::to_wstring(key) + L"=value of key " + std::to_wstring(key) +
                    L", \u00e9t\u00e9\r\n";
    }
    return text;
}

// A label for the printed rows and the function that turns a text into file bytes. It is a plain
// function pointer, so only lambdas without captures fit.
struct encoding {
    const char* name;
    std::string (*encode)(const std::wstring&);
};

std::string utf8(const std::wstring& text, bool mark) {
    // The first call only measures. As the text's length is passed explicitly, no terminating null
    // is counted or written.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(mark ? "\xEF\xBB\xBF" : "");
    // The encoded text starts behind the mark: at 3 with it, at 0 without.
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data() + at, length,
                        nullptr, nullptr);
    return bytes;
}

// Writes the byte order mark, then two bytes per unit: U+00E9 becomes E9 00 in little endian and
// 00 E9 in big endian. The shift by 8 leaves a single byte because wchar_t has 16 bits on Windows.
std::string utf16(const std::wstring& text, bool big_endian) {
    std::string bytes(big_endian ? "\xFE\xFF" : "\xFF\xFE");
    for (const wchar_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

// The floor of loading an INI file: the same bytes read whole and decoded to UTF-16, no parsing.
std::size_t read_and_decode(const std::wstring& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot read a bench file");
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    std::wstring text;
    // Read as unsigned, because a signed char of 0xFF would be -1 and never equal the marks
    // compared below.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (read >= 2 && (data[0] == 0xFF || data[0] == 0xFE) && (data[1] == 0xFF || data[1] == 0xFE)) {
        const bool big_endian = data[0] == 0xFE;
        // The mark's 2 bytes are left out, and an odd byte at the end is dropped by the division.
        text.resize((read - 2) / 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char a = data[2 + 2 * i], b = data[3 + 2 * i];
            // For big endian bytes 00 E9, a is 0x00 and b is 0xE9, giving 0x00E9; little endian
            // swaps their roles.
            text[i] = static_cast<wchar_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
        }
    } else {
        // Without a UTF-16 mark the bytes are taken as UTF-8, and 3 bytes are skipped only if the
        // complete UTF-8 mark is there.
        const std::size_t skip = read >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
        // MB_ERR_INVALID_CHARS makes malformed input fail with length 0, which yields an empty
        // text instead of replacement characters.
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip,
                                               static_cast<int>(read - skip), nullptr, 0);
        text.resize(static_cast<std::size_t>(length));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip, static_cast<int>(read - skip),
                            text.data(), length);
    }
    return text.size();
}

void ini_parser_rows(const std::wstring& folder) {
    std::printf(
        "growth: the INI parser (load: read, decode, parse) against reading and decoding the same bytes, "
        "taken in turn, medians of 7\n");
    const encoding encodings[] = {
        {"UTF-8", [](const std::wstring& t) { return utf8(t, false); }},
        {"UTF-8 with BOM", [](const std::wstring& t) { return utf8(t, true); }},
        {"UTF-16 LE", [](const std::wstring& t) { return utf16(t, false); }},
        {"UTF-16 BE", [](const std::wstring& t) { return utf16(t, true); }},
    };
    const std::size_t sizes[] = {4096, 65536, 1048576, 4194304};
    for (const encoding& coding : encodings) {
        std::vector<double> times;
        for (const std::size_t size : sizes) {
            std::string bytes = coding.encode(ini_text(size));
            const std::wstring path = folder + L"\\parse.ini";
            write_file(path, bytes);
            const double mib = static_cast<double>(bytes.size()) / 1048576.0;
            // The load and its floor in turn, round after round, so that the machine's changing load falls
            // on both alike; the ratio is the median of the rounds' ratios.
            std::vector<double> loads, floors, ratios;
            for (int round = 0; round < 7; ++round) {
                loads.push_back(milliseconds([&] {
                    ksn::setupkit::IniFile file;
                    if (!file.Load(path) || !file.HasSection(L"section0"))
                        throw std::runtime_error("an INI file was not parsed");
                }));
                floors.push_back(milliseconds([&] { read_and_decode(path); }));
                ratios.push_back(loads.back() / floors.back());
            }
            const double parse = median(loads), floor = median(floors), ratio = median(ratios);
            times.push_back(parse);
            char name[96];
            std::snprintf(name, sizeof name, "    %s, %zu KiB: %.1f MB/s (floor %.1f MB/s)", coding.name,
                          bytes.size() / 1024, mib / (parse / 1000), mib / (floor / 1000));
            std::printf("%-58s %10.3f ms / %10.3f ms = %5.2f  (target <= 3)  %s\n", name, parse, floor, ratio,
                        verdict(ratio <= 3));
        }
        {
            // Where the largest file's time goes: the parser's own decoding, and parsing the bytes in memory.
            const std::string bytes = coding.encode(ini_text(sizes[3]));
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
            const double decode = timed(5, [&] { ksn::setupkit::decode_ini_text(data, bytes.size()); });
            const double parse = timed(5, [&] {
                ksn::setupkit::IniFile file;
                file.Parse(data, bytes.size());
            });
            std::printf(
                "    read with: %s, 4 MiB in memory: decoding %.1f ms, decoding and parsing %.1f ms\n",
                coding.name, decode, parse);
        }
        char table[96];
        std::snprintf(table, sizeof table, "growth: INI parser, %s, 4 KiB .. 4 MiB", coding.name);
        print_growth(table, static_cast<double>(sizes[0]), times.front(), static_cast<double>(sizes[3]),
                     times.back());
    }
}

// Brand resolution of this program's path against `count` registered installations, the last of which is
// this program's folder.
void installation_rows() {
    std::printf(
        "growth: brand resolution (the image path matched against the registered installations), "
        "median of 9\n");
    wchar_t image[MAX_PATH];
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    std::wstring program(image);
    // Cuts the file name and the backslash before it, so the folder is registered without a
    // trailing backslash.
    program.resize(program.find_last_of(L'\\'));
    // Serves as a template: each candidate below keeps its other fields and gets its own Subkey.
    const auto row = ksn::branding::MakeCandidateInstallations().front();
    const int counts[] = {1, 10, 100};
    std::vector<double> times;
    // Filled completely before the first c_str() is taken and not changed afterwards, so the
    // pointers handed to the candidates stay valid through all rows.
    std::vector<std::wstring> subkeys;
    for (int i = 0; i < 100; ++i)
        subkeys.push_back(L"SOFTWARE\\Orvik Growth\\Installation" + std::to_wstring(i));
    for (const int count : counts) {
        std::vector<ksn::branding::BrandInfo> candidates;
        for (int i = 0; i < count; ++i) {
            // For a count of 10, entries 0 to 8 name other folders and entry 9 names this
            // program's.
            const bool last = i == count - 1;
            const std::wstring folder =
                last ? program : L"C:\\Program Files\\Orvik Growth\\Other" + std::to_wstring(i);
            // Creates the key when it is missing and overwrites it otherwise. That matters between
            // rows: entry 0 held the program's folder for count 1 and must name another one for
            // count 10, so that only the last entry matches. The size is in bytes and includes the
            // terminating null.
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkeys[i].c_str(), L"ProgramFolder", REG_SZ, folder.c_str(),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkeys[i].c_str(), L"DataFolder", REG_SZ, L"C:\\data",
                            static_cast<DWORD>(sizeof(L"C:\\data")));
            auto candidate = row;
            candidate.Subkey = subkeys[i].c_str();
            candidates.push_back(candidate);
        }
        bool matched = false;
        times.push_back(timed(9, [&] {
            matched = ksn::branding::GetBrandInfoFromImagePath(image, candidates).Brand !=
                      ksn::branding::Brand::InvalidBrand;
        }));
        if (!matched)
            throw std::runtime_error("brand resolution found no installation");
        std::printf("    %5d installations%37s %10.3f ms\n", count, "", times.back());
    }
    // Removes the parent key with all installations below it, so none of them remains registered
    // for the relays that follow.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Growth");
    print_growth("growth: brand resolution, 1 .. 100 installations", counts[0], times.front(), counts[2],
                 times.back());
}

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// Any exit code but 0 throws with the tool's output in the message, so callers only ever see the
// output of a successful command.
std::string wscctl(const std::wstring& arguments) {
    const auto result = wsc_test::run_process(system_folder() + L"\\wscctl.exe", L"wscctl " + arguments);
    if (result.exit_code != 0)
        throw std::runtime_error("wscctl failed: " + result.output);
    return result.output;
}

// The state that the provider of `kind` registered by the relay `image` shows ("" when absent). Security
// Center keeps a provider per registering image, and the bench prefix holds those of the relay rows'
// sibling folders too.
std::string shown_state(const std::string& json, const std::string& kind, const std::wstring& image) {
    std::string path;  // as the JSON text spells it: every backslash doubled
    for (const wchar_t c : image) {
        if (c > 0x7f)
            return {};
        if (c == L'\\')
            path += '\\';
        path += static_cast<char>(c);
    }
    const std::string start = "{\"kind\": \"" + kind + "\"";
    for (std::size_t at = json.find(start); at != std::string::npos; at = json.find(start, at + 1)) {
        const std::string object = json.substr(at, json.find('}', at) - at);
        if (object.find("\"path\": \"" + path + "\"") == std::string::npos)
            continue;
        const std::string key = "\"state\": \"";
        const std::size_t value = object.find(key);
        return value == std::string::npos
                   ? std::string()
                   : object.substr(value + key.size(),
                                   object.find('"', value + key.size()) - value - key.size());
    }
    return {};
}

// The time from before the first start until the last relay was waited for, and whether every
// relay ended with exit code 0 in time.
struct batch_result {
    double wall_ms = 0;
    bool all_zero = true;
};

// `count` relays of the program folder started at once, each a svc update of both products; relay i
// reports on when i is even, off when odd.
batch_result relays_at_once(const std::wstring& program, int count) {
    const std::wstring relay = program + L"\\wsc_relay.exe";
    std::vector<PROCESS_INFORMATION> started;
    batch_result result;
    const auto start = clock_type::now();
    for (int i = 0; i < count; ++i) {
        // A separate, writable string for each relay, because CreateProcessW may modify the
        // command line buffer it is given.
        std::wstring command =
            L"\"" + relay + L"\" /svc /update /av_as /firewall " +
            (i % 2 == 0 ? L"/state:on /signatures:up_to_date" : L"/state:off /signatures:out_of_date");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(relay.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            throw std::runtime_error("cannot start a relay");
        started.push_back(process);
    }
    // Waiting in starting order does not lengthen the measured time: a relay that ended earlier is
    // passed at once, and the clock stops after the last one.
    for (PROCESS_INFORMATION& process : started) {
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
            result.all_zero = false;
        // Starts at 1 so that a failed query counts as a failure. A relay still running after the
        // timeout reports STILL_ACTIVE, which is not 0 either.
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        result.all_zero = result.all_zero && code == 0;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    result.wall_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    return result;
}

void concurrent_relay_rows() {
    std::printf("growth: concurrent relays in one prefix, each a svc update of av_as and firewall\n");
    wchar_t image[MAX_PATH];
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    std::wstring program(image);
    program.resize(program.find_last_of(L'\\'));
    relays_at_once(program, 1);  // registers the products and warms the caches
    // One after another: the median of 5 single relays.
    std::vector<double> singles;
    for (int i = 0; i < 5; ++i)
        singles.push_back(relays_at_once(program, 1).wall_ms);
    const double one = median(singles);
    const int counts[] = {1, 8, 32};
    std::vector<double> times;
    const std::pair<const char*, const char*> kinds[] = {{"av", "IWscAVStatus4.UpdateStatus("},
                                                         {"as", "IWscASStatus.UpdateStatus("},
                                                         {"fw", "IWscFWStatus.UpdateStatus("}};
    for (const int count : counts) {
        wscctl(L"journal --clear");
        const batch_result batch = relays_at_once(program, count);
        times.push_back(batch.wall_ms);
        const std::string json = wscctl(L"status --json");
        bool states_agree = true, journal_whole = true;
        std::string observed;
        for (const auto& [kind, method] : kinds) {
            const auto reports = seccenter_test::journal_calls(method);
            journal_whole = journal_whole && reports.size() == static_cast<std::size_t>(count);
            const std::string last = reports.empty()                                       ? ""
                                     : reports.back().find("state=0") != std::string::npos ? "on"
                                                                                           : "off";
            states_agree = states_agree && !last.empty() &&
                           shown_state(json, kind, program + L"\\wsc_relay.exe") == last;
            observed += std::string(" ") + kind + " " + std::to_string(reports.size()) + " reports";
        }
        const double throughput = count / (batch.wall_ms / 1000), sequential = 1000 / one;
        std::printf("    %2d at once: %8.1f ms, %5.1f relays/s (one after another %5.1f/s, x%.2f)%s\n", count,
                    batch.wall_ms, throughput, sequential, throughput / sequential, observed.c_str());
        std::printf(
            "    %2d at once: every one exits 0, states = the last report, nothing lost from the journal  "
            "%s\n",
            count, verdict(batch.all_zero && states_agree && journal_whole));
    }
    print_growth("growth: concurrent relays, 1 .. 32 at once", counts[0], times.front(), counts[2],
                 times.back());
}

}  // namespace

int wmain() {
    // The tables print as they finish, so an exception in one keeps the rows already shown, skips
    // the remaining tables and gives exit code 1.
    try {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return 1;
        const std::wstring folder = temp_folder();
        setup_ini_rows(folder);
        ini_parser_rows(folder);
        installation_rows();
        concurrent_relay_rows();
        CoUninitialize();
        return 0;
    } catch (const std::exception& e) {
        std::printf("growth bench failed: %s\n", e.what());
        return 1;
    }
}
