#pragma once
// Where the relay loads wsc.dll from: beside itself, by full path, never by the search order.

#include <string>

namespace suite {

// wsc.dll in `own_folder` (the relay's folder with its trailing separator), or empty when the folder is
// not known: a bare name would let the search order pick any wsc.dll.
inline std::wstring relay_library_path(const std::wstring& own_folder) {
    if (own_folder.empty())
        return {};
    return own_folder + L"wsc.dll";
}

}  // namespace suite
