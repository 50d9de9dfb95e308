// A relay that says where its memory went: it loads wsc.dll from its own folder and calls `run` with its
// command line exactly as wsc_relay.exe does, then reads its memory map from Wine's Unix side
// (/proc/PID/smaps, exact page counts) and prints, for every module and for the memory outside them, the
// pages it holds (touched) and how many of them are its own (written: relocation fix-ups, writable data,
// heaps, stacks). The map is read into a static buffer right after `run`, before this program allocates
// or calls into the runtime itself, so that its own work is not counted. scripts/bench installs it as
// wsc_relay.exe in sibling folders of the program folder, with the product's wsc.dll and with the floor's.
//
// Output, sizes in KiB:
//   after run: NAME<TAB>TOUCHED<TAB>OWN    per module (file name) and per kind of other memory
//   after run: total<TAB>TOUCHED<TAB>OWN
//   exit=CODE                              what `run` returned
#include "library_path.h"
#include "own_folder.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

namespace {

using run_function = int(__stdcall*)(const wchar_t*);

// Static, so that reading the map allocates nothing; large enough for a relay's few hundred mappings.
char map_after_run[4 << 20];
wchar_t unix_process[64];

constexpr DWORD max_modules = 256;
struct module_range {
    std::uintptr_t base;
    std::uintptr_t end;
    char name[MAX_PATH];
};
module_range modules[max_modules];
DWORD module_count = 0;

// Reads a /proc file (its size reads 0: read until the end) into `text`, terminated; its length.
std::size_t read_unix_file(const wchar_t* path, char* text, std::size_t capacity) {
    std::size_t length = 0;
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        // In small pieces: Wine touches the whole buffer asked for, and untouched pages do not count.
        DWORD read = 0;
        while (length + 1 < capacity &&
               ReadFile(file, text + length,
                        static_cast<DWORD>(std::min<std::size_t>(capacity - 1 - length, 16384)), &read,
                        nullptr) &&
               read != 0)
            length += read;
        CloseHandle(file);
    }
    text[length] = '\0';
    return length;
}

bool contains(const char* text, std::size_t length, const char* wanted) {
    const std::size_t size = std::strlen(wanted);
    for (std::size_t at = 0; size <= length && at <= length - size; ++at) {
        if (std::memcmp(text + at, wanted, size) == 0)
            return true;
    }
    return false;
}

// This process's folder under Z:\proc, into unix_process. Wine's server opens files, so Z:\proc\self
// is the server: this process is the relay whose mappings name this program's file.
bool find_unix_process(const wchar_t* image) {
    using unix_name_function = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<unix_name_function>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* const named = unix_name ? unix_name(image) : nullptr;
    if (!named)
        return false;
    // Wine names the file through the prefix's drive link; the mappings name the link's target.
    static char wanted[2 * MAX_PATH];
    const char* const link = std::strstr(named, "/dosdevices/c:/");
    if (link) {
        std::snprintf(wanted, sizeof wanted, "%.*s/drive_c/%s", static_cast<int>(link - named), named,
                      link + std::strlen("/dosdevices/c:/"));
    } else {
        std::snprintf(wanted, sizeof wanted, "%s", named);
    }
    HeapFree(GetProcessHeap(), 0, named);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool known = false;
    do {
        if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9')
            continue;
        wchar_t path[96];
        std::swprintf(path, 96, L"Z:\\proc\\%ls\\cmdline", found.cFileName);
        std::size_t length = read_unix_file(path, map_after_run, sizeof map_after_run);
        if (!contains(map_after_run, length, "wsc_relay.exe"))
            continue;
        std::swprintf(path, 96, L"Z:\\proc\\%ls\\maps", found.cFileName);
        length = read_unix_file(path, map_after_run, sizeof map_after_run);
        if (contains(map_after_run, length, wanted)) {
            std::swprintf(unix_process, 64, L"Z:\\proc\\%ls", found.cFileName);
            known = true;
        }
    } while (!known && FindNextFileW(search, &found));
    FindClose(search);
    return known;
}

void read_map(char* text) {
    wchar_t path[96];
    std::swprintf(path, 96, L"%ls\\smaps", unix_process);
    read_unix_file(path, text, sizeof map_after_run);
}

void note_modules() {
    HMODULE handles[max_modules];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed))
        return;
    module_count = std::min<DWORD>(max_modules, needed / sizeof(HMODULE));
    for (DWORD i = 0; i < module_count; ++i) {
        MODULEINFO info{};
        GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof info);
        modules[i].base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        modules[i].end = modules[i].base + info.SizeOfImage;
        if (!GetModuleBaseNameA(GetCurrentProcess(), handles[i], modules[i].name, MAX_PATH))
            std::strcpy(modules[i].name, "?");
    }
}

// What a range outside the modules is, as Windows sees it (asked after the reading: the kinds of the
// ranges do not change).
std::string other_kind(std::uintptr_t address, const std::string& unix_path) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) && info.State == MEM_COMMIT) {
        if (info.Type == MEM_PRIVATE)
            return "(private memory: heaps, stacks)";
        if (info.Type == MEM_MAPPED)
            return "(mapped views)";
        if (info.Type == MEM_IMAGE)
            return "(image of no module)";
    }
    if (unix_path.empty())
        return "(unix) anonymous";
    return "(unix) " + unix_path.substr(unix_path.find_last_of('/') + 1);
}

struct pages {
    unsigned long touched = 0;
    unsigned long own = 0;
};

// Touched (Rss) and own (Anonymous: written private pages) per owner of the mappings in `text`.
std::map<std::string, pages> by_owner(const char* text) {
    std::map<std::string, pages> owners;
    std::string owner;
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string current(line, end ? end : line + std::strlen(line));
        line = end ? end + 1 : line + current.size();
        unsigned long value = 0;
        if (std::sscanf(current.c_str(), "Rss: %lu", &value) == 1) {
            owners[owner].touched += value;
        } else if (std::sscanf(current.c_str(), "Anonymous: %lu", &value) == 1) {
            owners[owner].own += value;
        } else if (!current.empty() && std::isxdigit(static_cast<unsigned char>(current[0])) &&
                   current.find('-') < current.find(' ')) {
            // A mapping's first line: "start-end perms offset dev inode [path]".
            const unsigned long start = std::strtoul(current.c_str(), nullptr, 16);
            std::size_t column = 0;
            for (int field = 0; field < 5 && column != std::string::npos; ++field) {
                column = current.find(' ', column);
                if (column != std::string::npos)
                    column = current.find_first_not_of(' ', column);
            }
            const std::string path = column == std::string::npos ? std::string() : current.substr(column);
            owner.clear();
            for (DWORD i = 0; i < module_count; ++i) {
                if (start >= modules[i].base && start < modules[i].end)
                    owner = modules[i].name;
            }
            if (owner.empty())
                owner = other_kind(start, path);
        }
    }
    return owners;
}

void print_total(const std::map<std::string, pages>& owners) {
    pages total;
    for (const auto& [name, counted] : owners) {
        total.touched += counted.touched;
        total.own += counted.own;
    }
    std::printf("after run: total\t%lu\t%lu\n", total.touched, total.own);
}

}  // namespace

int wmain() {
    // As the relay: wsc.dll beside this program, loaded by its full path.
    const std::wstring library = suite::relay_library_path(suite::own_folder());
    wchar_t image[MAX_PATH];
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    const bool found = find_unix_process(image);
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return static_cast<int>(GetLastError());
    const auto run =
        reinterpret_cast<run_function>(reinterpret_cast<void*>(GetProcAddress(module, "_run@4")));
    if (!run)
        return static_cast<int>(GetLastError());
    const int code = run(GetCommandLineW());

    if (!found) {
        std::printf("the process was not found under Z:\\proc\n");
        return 1;
    }
    read_map(map_after_run);
    note_modules();
    const std::map<std::string, pages> after_run = by_owner(map_after_run);
    for (const auto& [name, counted] : after_run) {
        if (counted.touched != 0)
            std::printf("after run: %s\t%lu\t%lu\n", name.c_str(), counted.touched, counted.own);
    }
    print_total(after_run);
    std::printf("exit=%d\n", code);
    std::fflush(stdout);
    return code;
}
