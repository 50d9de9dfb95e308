#pragma once
// Unix symbolic links made from a test under Wine: the way to give a folder a reparse point (Wine reports
// a folder that is a Unix symbolic link with FILE_ATTRIBUTE_REPARSE_POINT, as Windows reports a junction
// or a symbolic link; CreateSymbolicLinkW answers TRUE there and makes nothing). Remove such a link with
// remove_unix_symlink: std::filesystem::remove_all follows it under Wine and empties the target.

#include <string>

namespace wsc_test {

// Makes `link` (a Windows path naming nothing yet) a symbolic link to `target` (a folder or a file) with
// /bin/ln, which Wine starts by its Unix path. Answers whether it worked; the failure is described in
// `problem`. Wine reports a link to a file as that file, without FILE_ATTRIBUTE_REPARSE_POINT.
bool make_unix_symlink(const std::wstring& link, const std::wstring& target, std::string* problem);

// Removes the link itself (/bin/rm), leaving its target as it is. Answers whether `link` is gone.
bool remove_unix_symlink(const std::wstring& link);

}  // namespace wsc_test
