#include "common/setup_journal.h"

#include <tlhelp32.h>

#include <algorithm>
#include <system_error>

#include "common/text.h"
#include "standin_common/journal_file.h"
#include "ksn/sysutil/scoped_handle.h"

namespace setup_standin {

using seccenter::format_time;
using seccenter::now_ticks;

namespace {

// Reads the thread's last error, so call it straight after the failed function, before another
// call can replace the code.
[[noreturn]] void raise_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

constexpr standin::journal_file journal(L"SetupStandIn", L"Global\\SetupStandInJournal", 10000);

}  // namespace

std::wstring standin_folder() {
    return journal.folder();
}

std::wstring journal_path() {
    return journal.path();
}

std::wstring own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            raise_last_error("GetModuleFileNameW");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Leaves out the trailing backslash, which `own_copy_name` relies on to find the last folder
    // name.
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring own_copy_name() {
    const std::wstring folder = own_folder();
    return folder.substr(folder.rfind(L'\\') + 1);
}

void journal_run(const std::wstring& program, const std::vector<std::wstring>& fields) {
    std::vector<std::wstring> line{format_time(now_ticks()), std::to_wstring(GetCurrentProcessId()), program,
                                   own_copy_name()};
    line.insert(line.end(), fields.begin(), fields.end());
    journal.append(line);
}

std::vector<journal_entry> read_journal() {
    std::vector<journal_entry> entries;
    for (const std::vector<std::wstring>& fields : journal.read()) {
        if (fields.size() < 4)
            continue;
        journal_entry entry;
        entry.time = fields[0];
        entry.process_id = static_cast<DWORD>(wcstoul(fields[1].c_str(), nullptr, 10));
        entry.program = fields[2];
        entry.copy = fields[3];
        entry.fields.assign(fields.begin() + 4, fields.end());
        entries.push_back(std::move(entry));
    }
    return entries;
}

void clear_journal() {
    journal.clear();
}

std::vector<DWORD> running_companions() {
    std::vector<DWORD> running;
    const ksn::sysutil::unique_file_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // A failed snapshot gives the same empty list as no running companion.
    if (!snapshot)
        return running;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // Compares the bare file name without regard to case, so SBR.EXE counts, whatever folder
        // it runs from.
        if (CompareStringOrdinal(entry.szExeFile, -1, L"sbr.exe", -1, TRUE) == CSTR_EQUAL)
            running.push_back(entry.th32ProcessID);
    }
    std::sort(running.begin(), running.end());
    return running;
}

}  // namespace setup_standin
