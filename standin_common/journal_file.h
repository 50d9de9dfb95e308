#pragma once
// The file mechanics of a stand-in's journal: C:\ProgramData\FOLDER\journal.log, one UTF-8 line per entry,
// its fields separated by tabs, with backslashes, tabs and line breaks inside a field written as \\, \t, \n
// and \r so that an entry stays one line and reads back unchanged. Every append, read and clear happens
// under the journal's named mutex, so that any number of processes can write it at once. Failures raise
// std::system_error. What the fields mean is the stand-in's own.

#include <windows.h>

#include <string>
#include <vector>

namespace standin {

// "a\tb" becomes "a\\tb"; unescape_field undoes it.
std::wstring escape_field(const std::wstring& field);
std::wstring unescape_field(const std::wstring& field);
// The unescaped fields of one line (one field for a line without tabs).
std::vector<std::wstring> split_fields(const std::wstring& line);

class journal_file {
public:
    // folder_name: the folder under the common application data folder ("SuiteStandIn"); mutex_name: the
    // named mutex that serialises the journal's writers and readers, waited for up to lock_timeout_ms.
    constexpr journal_file(const wchar_t* folder_name, const wchar_t* mutex_name, DWORD lock_timeout_ms)
        : folder_name_(folder_name), mutex_name_(mutex_name), lock_timeout_ms_(lock_timeout_ms) {}

    std::wstring folder() const;  // C:\ProgramData\FOLDER
    std::wstring path() const;    // C:\ProgramData\FOLDER\journal.log

    // Appends one line of the fields (escaped), making the folder when it is missing.
    void append(const std::vector<std::wstring>& fields) const;
    // The fields of every line, in order; none when there is no journal.
    std::vector<std::vector<std::wstring>> read() const;
    // Removes the journal; a journal that is not there is not an error.
    void clear() const;

private:
    const wchar_t* folder_name_;
    const wchar_t* mutex_name_;
    DWORD lock_timeout_ms_;
};

}  // namespace standin
