#include "ksn/sysutil/protected_folder.h"

#include "ksn/sysutil/protected_folder_sddl.h"

#include <sddl.h>

namespace ksn::sysutil {

unique_local_memory protected_folder_descriptor() noexcept {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(protected_folder_sddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return unique_local_memory();
    return unique_local_memory(static_cast<HLOCAL>(descriptor));
}

bool is_plain_folder(DWORD attributes) noexcept {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool make_protected_folder(const std::wstring& path) noexcept {
    try {
        const unique_local_memory descriptor = protected_folder_descriptor();
        if (!descriptor)
            return false;
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
        // Every level on the way: CreateDirectoryW makes only the last one, and an existing folder (the
        // drive, ProgramData) answers ERROR_ALREADY_EXISTS and is left as it is.
        for (std::size_t i = 1; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == L'\\' || path[i] == L'/')
                CreateDirectoryW(path.substr(0, i).c_str(), &attributes);
        }
        const DWORD found = GetFileAttributesW(path.c_str());
        if (found == INVALID_FILE_ATTRIBUTES)
            return false;
        if (!is_plain_folder(found)) {
            SetLastError(found & FILE_ATTRIBUTE_DIRECTORY ? ERROR_CANT_ACCESS_FILE : ERROR_DIRECTORY);
            return false;
        }
        return true;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // only the path copies can raise
        return false;
    }
}

}  // namespace ksn::sysutil
