#include "ksn/sysutil/held_folder.h"

#include <iterator>
#include <utility>

namespace ksn::sysutil {

namespace {

bool same_name(const wchar_t* a, std::size_t a_length, const wchar_t* b, std::size_t b_length) noexcept {
    return a_length == b_length &&
           (a_length == 0 || CompareStringOrdinal(a, static_cast<int>(a_length), b,
                                                  static_cast<int>(b_length), TRUE) == CSTR_EQUAL);
}

}  // namespace

bool held_folder::hold(unique_file_handle folder, const wchar_t* name, std::size_t length) noexcept {
    handle_.reset();
    if (length == 0 || length + 1 > std::size(name_)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::wmemcpy(name_, name, length);
    name_[length] = L'\0';
    name_length_ = length;
    handle_ = std::move(folder);
    return true;
}

bool held_folder::is_plain_file_here(HANDLE file, const wchar_t* name) const noexcept {
    DWORD attributes = 0;
    DWORD links = 0;
    if (!file_facts(file, attributes, links) ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || links != 1)
        return false;
    wchar_t found[object_name_limit + 1];
    const std::size_t length = object_name(file, found, std::size(found));
    if (length == 0)
        return false;
    // The folder's name, one separator (none after a volume's root), then `name`.
    const bool separator = name_length_ == 0 || name_[name_length_ - 1] != L'\\';
    const std::size_t prefix = name_length_ + (separator ? 1 : 0);
    if (length <= prefix || !same_name(found, name_length_, name_, name_length_) ||
        (separator && found[name_length_] != L'\\'))
        return false;
    return same_name(found + prefix, length - prefix, name, std::wcslen(name));
}

unique_file_handle held_folder::open_file(const wchar_t* name, ACCESS_MASK access, ULONG share,
                                          ULONG disposition, PSECURITY_DESCRIPTOR descriptor,
                                          bool* created) const noexcept {
    unique_file_handle file = open_relative(handle_.get(), name, access | FILE_READ_ATTRIBUTES, share,
                                            disposition, FILE_NON_DIRECTORY_FILE, descriptor, created);
    if (file && !is_plain_file_here(file.get(), name)) {
        file.reset();
        SetLastError(ERROR_CANT_ACCESS_FILE);
    }
    return file;
}

bool held_folder::remove(const wchar_t* name) const noexcept {
    const unique_file_handle file =
        open_file(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN);
    return file && delete_on_close(file.get());
}

}  // namespace ksn::sysutil
