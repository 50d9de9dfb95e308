/*
 * Appends one escaped, tab-separated line per call to a log file shared between processes, and
 * turns that file back into entries. Writing, reading and deleting each hold state_lock, so a
 * reader does not meet a half-written line. Escaping on the way in and unescaping after the split
 * on the way out must stay exact inverses, because tabs and line breaks are the only structure the
 * file has. Failures surface as std::system_error, except through journal_call_noexcept.
 */
#include "journal.h"

#include <shlobj.h>

#include <system_error>

#include "common/text.h"
#include "state.h"
#include "sysutil/scoped_handle.h"

namespace suite_standin {

namespace {

using seccenter::format;
using seccenter::from_utf8;
using seccenter::to_utf8;

// Call it directly after the failing function, before another API call can overwrite the thread's
// last error.
[[noreturn]] void raise_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// The common application data folder. The environment answers first: the stand-in libraries journal from
// DllMain, where the shell is better left alone.
std::wstring journal_folder() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
    // A length of 0 means the variable is absent or empty, and MAX_PATH or more means it did not
    // fit. In both cases the buffer is filled by the shell instead.
    if (length == 0 || length >= MAX_PATH) {
        const HRESULT result =
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        if (FAILED(result))
            throw std::system_error(result, std::system_category(), "SHGetFolderPathW");
    }
    return std::wstring(folder) + L"\\SuiteStandIn";
}

// The null module stands for the process's executable, even when this code runs inside a DLL.
// Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole string is kept.
std::wstring process_image_name() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

// The backslash has to be escaped as well: C:\temp is stored as C:\\temp, otherwise unescape would
// read its \t as a tab.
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

std::wstring unescape(const std::wstring& field) {
    std::wstring result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != L'\\' || i + 1 == field.size()) {
            result += field[i];
            continue;
        }
        const wchar_t next = field[++i];
        result += next == L't' ? L'\t' : next == L'n' ? L'\n' : next == L'r' ? L'\r' : next;
    }
    return result;
}

// Splits before unescaping, so an escaped tab inside a field does not start a new one. A line
// ending in a tab yields an empty last field, which is how an entry without a result still has
// seven fields.
std::vector<std::wstring> split_tabs(const std::wstring& line) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(L'\t', start);
        // For the last field tab is npos, and substr cuts the oversized count down to the rest of
        // the line.
        fields.push_back(unescape(line.substr(start, tab - start)));
        if (tab == std::wstring::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

std::wstring journal_path() {
    return journal_folder() + L"\\journal.log";
}

void journal_call(const std::wstring& component, const std::wstring& call, const std::wstring& arguments,
                  const std::wstring& result) {
    // The time is taken before the lock is waited for, so lines from competing processes can stand
    // slightly out of time order.
    const std::wstring line =
        format(L"%s\t%lu\t%s\t%s\t%s\t%s\t%s\n", seccenter::format_time(seccenter::now_ticks()).c_str(),
               GetCurrentProcessId(), escape(process_image_name()).c_str(), escape(component).c_str(),
               escape(call).c_str(), escape(arguments).c_str(), escape(result).c_str());
    const std::string bytes = to_utf8(line);
    const state_lock lock;
    // The result is ignored because the folder usually exists already. If it really cannot be
    // made, opening the file fails next and raises.
    CreateDirectoryW(journal_folder().c_str(), nullptr);
    // Append access without general write access puts the data at the current end of the file, and
    // OPEN_ALWAYS creates the journal after it was cleared.
    const ksn::sysutil::unique_file_handle file(CreateFileW(journal_path().c_str(), FILE_APPEND_DATA,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        raise_last_error("CreateFileW");
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        raise_last_error("WriteFile");
}

// Also swallows a lock timeout or a failed allocation. The call can still block for as long as
// state_lock waits.
void journal_call_noexcept(const std::wstring& component, const std::wstring& call,
                           const std::wstring& arguments, const std::wstring& result) noexcept {
    try {
        journal_call(component, call, arguments, result);
    } catch (...) {
        // A stand-in's export answers its caller whatever happens to the journal.
    }
}

// Holds the lock only while reading the bytes and parses them afterwards, so writers are not kept
// waiting for the parsing. A missing file or folder is an empty journal.
std::vector<journal_entry> read_journal() {
    std::string bytes;
    {
        const state_lock lock;
        const ksn::sysutil::unique_file_handle file(
            CreateFileW(journal_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
                return {};
            raise_last_error("CreateFileW");
        }
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read)
            bytes.append(buffer, read);
    }
    std::vector<journal_entry> entries;
    // Decoded in one piece, because a 64 KiB read can end in the middle of a UTF-8 sequence.
    const std::wstring text = from_utf8(bytes);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(L'\n', start);
        const std::wstring line = text.substr(start, end - start);
        start = end == std::wstring::npos ? text.size() : end + 1;
        const std::vector<std::wstring> fields = split_tabs(line);
        // Blank lines and lines with another number of fields are passed over, and the rest is
        // still read.
        if (fields.size() != 7)
            continue;
        journal_entry entry;
        entry.time = fields[0];
        entry.process_id = wcstoul(fields[1].c_str(), nullptr, 10);
        entry.process = fields[2];
        entry.component = fields[3];
        entry.call = fields[4];
        entry.arguments = fields[5];
        entry.result = fields[6];
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Deletes the file rather than emptying it. One that is already gone counts as cleared.
void clear_journal() {
    const state_lock lock;
    if (!DeleteFileW(journal_path().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND)
        raise_last_error("DeleteFileW");
}

// With component ksnData, call ksnGetFirewall, no arguments and result 0 this gives
// "ksnData.ksnGetFirewall() = 0".
std::wstring describe(const journal_entry& entry) {
    std::wstring text = entry.component + L"." + entry.call + L"(" + entry.arguments + L")";
    if (!entry.result.empty())
        text += L" = " + entry.result;
    return text;
}

}  // namespace suite_standin
