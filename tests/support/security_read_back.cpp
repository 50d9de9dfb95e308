#include "support/security_read_back.h"

#include <windows.h>
#include <sddl.h>

namespace wsc_test {

namespace {

std::string read_descriptor(const std::filesystem::path& path, DWORD& error) {
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::string descriptor(size, '\0');
    error = 0;
    if (size == 0 || !GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       descriptor.data(), size, &size))
        error = GetLastError();
    return descriptor;
}

}  // namespace

std::wstring sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return L"?";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

std::wstring own_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::string buffer(256, '\0');
    DWORD size = 0;
    const BOOL read =
        GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    return read ? sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : std::wstring();
}

std::wstring dacl_read_back(const std::filesystem::path& path) {
    DWORD error = 0;
    std::string descriptor = read_descriptor(path, error);
    wchar_t* text = nullptr;
    if (error || !ConvertSecurityDescriptorToStringSecurityDescriptorW(
                     descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"<error " + std::to_wstring(error ? error : GetLastError()) + L">";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

std::vector<std::wstring> others_file_access(const std::filesystem::path& path) {
    DWORD error = 0;
    std::string descriptor = read_descriptor(path, error);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (error || !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted))
        return {L"<error " + std::to_wstring(error ? error : GetLastError()) + L">"};
    if (!present || !dacl)
        return {L"<no DACL: everyone>"};
    const bool folder = std::filesystem::is_directory(path);
    const std::wstring user = own_user_sid();
    std::vector<std::wstring> found;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const std::wstring who = sid_text(const_cast<DWORD*>(&allowed->SidStart));
        if (who == L"S-1-5-18" || who == L"S-1-5-32-544" || who == user)
            continue;
        if (folder && !(allowed->Header.AceFlags & OBJECT_INHERIT_ACE))
            continue;
        found.push_back(L"(A;" + std::to_wstring(allowed->Header.AceFlags) + L";" +
                        std::to_wstring(allowed->Mask) + L";;;" + who + L")");
    }
    return found;
}

}  // namespace wsc_test
