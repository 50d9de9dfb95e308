/*
 * Keeps a shared journal as a tab-separated text file and lists running companion processes.
 * `journal_run` builds and escapes its whole line before it takes the named mutex, then appends
 * it; `read_journal` copies the file's bytes under the same mutex and parses them after letting
 * go. Lines are split before they are unescaped, which works because escaped fields hold no raw
 * tab or line break.
 */
#include "common/setup_journal.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>

#include <system_error>

#include "common/text.h"
#include "sysutil/scoped_handle.h"

namespace setup_standin {

using seccenter::format_time;
using seccenter::from_utf8;
using seccenter::now_ticks;
using seccenter::to_utf8;

namespace {

// Reads the thread's last error, so call it straight after the failed function, before another
// call can replace the code.
[[noreturn]] void raise_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::wstring escape(const std::wstring& field) {
    std::wstring result;
    for (const wchar_t c : field) {
        switch (c) {
            case L'\\':
                result += L"\\\\";
                break;
            case L'\t':
                result += L"\\t";
                break;
            case L'\n':
                result += L"\\n";
                break;
            case L'\r':
                result += L"\\r";
                break;
            default:
                result += c;
        }
    }
    return result;
}

// Works left to right, one pair at a time: C:\temp is stored as C:\\temp, and the doubled
// backslash is used up before the t, so no tab appears.
std::wstring unescape(const std::wstring& field) {
    std::wstring result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the end has nothing to combine with and is kept.
        if (field[i] != L'\\' || i + 1 == field.size()) {
            result += field[i];
            continue;
        }
        const wchar_t next = field[++i];
        result += next == L't' ? L'\t' : next == L'n' ? L'\n' : next == L'r' ? L'\r' : next;
    }
    return result;
}

// Serialises the journal's writers and readers across processes. A holder that dies leaves the mutex
// abandoned, which the next waiter gets; the wait is bounded in any case.
class journal_lock {
public:
    journal_lock() : mutex_(CreateMutexW(nullptr, FALSE, L"Global\\SetupStandInJournal")) {
        if (!mutex_)
            raise_last_error("CreateMutexW");
        const DWORD waited = WaitForSingleObject(mutex_.get(), 10000);
        // Throwing here means the destructor does not run, so a mutex that was not obtained is not
        // released; the handle member is still closed.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
            throw std::system_error(ERROR_TIMEOUT, std::system_category(), "journal lock");
    }
    ~journal_lock() { ReleaseMutex(mutex_.get()); }
    journal_lock(const journal_lock&) = delete;
    journal_lock& operator=(const journal_lock&) = delete;

private:
    ksn::sysutil::unique_handle mutex_;
};

}  // namespace

std::wstring standin_folder() {
    wchar_t folder[MAX_PATH];
    const HRESULT result =
        SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (FAILED(result))
        throw std::system_error(result, std::system_category(), "SHGetFolderPathW");
    return std::wstring(folder) + L"\\SetupStandIn";
}

std::wstring journal_path() {
    return standin_folder() + L"\\journal.log";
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
    std::wstring line = format_time(now_ticks()) + L"\t" + std::to_wstring(GetCurrentProcessId()) + L"\t" +
                        escape(program) + L"\t" + escape(own_copy_name());
    for (const std::wstring& field : fields)
        line += L"\t" + escape(field);
    const std::string bytes = to_utf8(line + L"\n");

    // Declared before the file handle, so the handle closes first and the mutex is released last.
    const journal_lock lock;
    // The result is ignored because an existing folder also reports failure; if the folder is
    // really missing, opening the file below fails and raises.
    CreateDirectoryW(standin_folder().c_str(), nullptr);
    // FILE_APPEND_DATA without write-data access puts each write at the file's end, so earlier
    // lines cannot be overwritten through this handle.
    const ksn::sysutil::unique_file_handle file(CreateFileW(journal_path().c_str(), FILE_APPEND_DATA,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        raise_last_error("CreateFileW journal");
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        raise_last_error("WriteFile journal");
}

std::vector<journal_entry> read_journal() {
    std::string bytes;
    {
        const journal_lock lock;
        const ksn::sysutil::unique_file_handle file(
            CreateFileW(journal_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            // A journal that was never written reads as an empty one.
            if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
                return {};
            raise_last_error("CreateFileW journal");
        }
        char chunk[4096];
        DWORD read = 0;
        while (ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0)
            bytes.append(chunk, read);
    }
    std::vector<journal_entry> entries;
    const std::wstring text = from_utf8(bytes);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::vector<std::wstring> fields;
        std::size_t at = start;
        for (;;) {
            const std::size_t tab = text.find(L'\t', at);
            // The search can run past this line's end, so a tab beyond `end` belongs to a later
            // line. With tabs at 1 and 5 and the line break at 3, the first line yields two
            // fields, one from 0 and one from 2.
            if (tab == std::wstring::npos || tab > end) {
                fields.push_back(unescape(text.substr(at, end - at)));
                break;
            }
            fields.push_back(unescape(text.substr(at, tab - at)));
            at = tab + 1;
        }
        start = end + 1;
        // Lines without the four leading fields are skipped, blank ones included, since a blank
        // line yields a single empty field.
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
    const journal_lock lock;
    // Clearing a journal that does not exist counts as success.
    if (!DeleteFileW(journal_path().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND)
        raise_last_error("DeleteFileW journal");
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
