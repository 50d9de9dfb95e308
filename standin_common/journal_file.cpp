#include "standin_common/journal_file.h"

#include <shlobj.h>

#include <system_error>

#include "standin_common/named_mutex_lock.h"
#include "standin_common/utf8.h"
#include "ksn/sysutil/scoped_handle.h"

namespace standin {

namespace {

[[noreturn]] void raise_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// The common application data folder. The environment answers first: the stand-in libraries journal from
// DllMain, where the shell is better left alone.
std::wstring common_data_folder() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        const HRESULT result =
            SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        if (FAILED(result))
            throw std::system_error(result, std::system_category(), "SHGetFolderPathW");
    }
    return folder;
}

}  // namespace

std::wstring escape_field(const std::wstring& field) {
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

std::wstring unescape_field(const std::wstring& field) {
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

std::vector<std::wstring> split_fields(const std::wstring& line) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(L'\t', start);
        fields.push_back(unescape_field(line.substr(start, tab - start)));
        if (tab == std::wstring::npos)
            return fields;
        start = tab + 1;
    }
}

std::wstring journal_file::folder() const {
    return common_data_folder() + L"\\" + folder_name_;
}

std::wstring journal_file::path() const {
    return folder() + L"\\journal.log";
}

void journal_file::append(const std::vector<std::wstring>& fields) const {
    std::wstring line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? L"\t" : L"") + escape_field(fields[i]);
    const std::string bytes = to_utf8(line + L"\n");
    const named_mutex_lock lock(mutex_name_, lock_timeout_ms_);
    CreateDirectoryW(folder().c_str(), nullptr);
    const ksn::sysutil::unique_file_handle file(CreateFileW(path().c_str(), FILE_APPEND_DATA,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        raise_last_error("CreateFileW");
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        raise_last_error("WriteFile");
}

std::vector<std::vector<std::wstring>> journal_file::read() const {
    std::string bytes;
    {
        const named_mutex_lock lock(mutex_name_, lock_timeout_ms_);
        const ksn::sysutil::unique_file_handle file(
            CreateFileW(path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
    std::vector<std::vector<std::wstring>> lines;
    const std::wstring text = from_utf8(bytes);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(L'\n', start);
        lines.push_back(split_fields(text.substr(start, end - start)));
        start = end == std::wstring::npos ? text.size() : end + 1;
    }
    return lines;
}

void journal_file::clear() const {
    const named_mutex_lock lock(mutex_name_, lock_timeout_ms_);
    if (!DeleteFileW(path().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND)
        raise_last_error("DeleteFileW");
}

}  // namespace standin
