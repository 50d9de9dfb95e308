#include "ksn/sysutil/folder_security.h"

#include "ksn/sysutil/relative_files.h"

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

namespace ksn::sysutil {

namespace {

// The token that speaks for the calling thread: its impersonation token, or the process's.
unique_handle current_token() noexcept {
    unique_handle token;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()))
        return token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        token.reset();
    return token;
}

bool is_system_or_administrators(PSID sid) noexcept {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

bool is_trusted_sid(PSID sid, PSID own_user) noexcept {
    return is_system_or_administrators(sid) || (own_user && EqualSid(sid, own_user));
}

// What a folder of the product may let others do: read it, list it, pass through it.
constexpr ACCESS_MASK folder_reading = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

bool entry_is_acceptable(const ACE_HEADER& header, PSID own_user, bool folder) noexcept {
    switch (header.AceType) {
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            return true;  // denying only takes away
        case ACCESS_ALLOWED_ACE_TYPE:
            break;
        default:
            return false;  // any other way to grant is not one the product uses
    }
    const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    const PSID sid = const_cast<DWORD*>(&allowed.SidStart);
    if (is_trusted_sid(sid, own_user))
        return true;
    // Anyone else: on a folder, reading it alone, and never handed on to the files made inside.
    return folder && !(header.AceFlags & OBJECT_INHERIT_ACE) && (allowed.Mask & ~folder_reading) == 0;
}

// Turns the restore and take-ownership privileges on for the calling thread, on a copy of the process
// token, for as long as it lives; nothing when the thread impersonates already (that token is someone
// else's to change) or the token lacks them.
class ownership_privileges {
public:
    ownership_privileges() noexcept {
        unique_handle existing;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, existing.put()) ||
            !ImpersonateSelf(SecurityImpersonation))
            return;
        impersonating_ = true;
        unique_handle token;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES, TRUE, token.put()))
            return;
        for (const wchar_t* name : {SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}) {
            TOKEN_PRIVILEGES privileges{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
            if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
                AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
        }
    }
    ~ownership_privileges() {
        if (impersonating_) {
            const DWORD last_error = GetLastError();
            RevertToSelf();
            SetLastError(last_error);
        }
    }
    ownership_privileges(const ownership_privileges&) = delete;
    ownership_privileges& operator=(const ownership_privileges&) = delete;

private:
    bool impersonating_ = false;
};

}  // namespace

std::wstring own_user_sid() noexcept {
    try {
        const unique_handle token = current_token();
        if (!token)
            return {};
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        if (size == 0)
            return {};
        const heap_buffer user(size);
        wchar_t* text = nullptr;
        if (!GetTokenInformation(token.get(), TokenUser, user.get(), size, &size) ||
            !ConvertSidToStringSidW(user.as<TOKEN_USER>()->User.Sid, &text))
            return {};
        const unique_local_memory owned(text);
        return text;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
}

bool may_take_over() noexcept {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    BOOL member = FALSE;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
        CheckTokenMembership(nullptr, administrators, &member) && member)
        return true;
    return own_user_sid() == L"S-1-5-18";
}

std::wstring private_file_sddl(const std::wstring& user_sid) {
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (user_sid != L"S-1-5-18")
        sddl += L"(A;;FA;;;" + user_sid + L")";
    return sddl;
}

std::wstring private_folder_sddl(const std::wstring& user_sid) {
    std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (user_sid != L"S-1-5-18")
        sddl += L"(A;OICI;FA;;;" + user_sid + L")";
    return sddl;
}

unique_local_memory descriptor_of(const wchar_t* sddl) noexcept {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return unique_local_memory();
    return unique_local_memory(static_cast<HLOCAL>(descriptor));
}

bool is_trusted_object(HANDLE handle, PSID own_user, bool folder) noexcept {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    const unique_local_memory owned(descriptor);
    if (!owner || !is_trusted_sid(owner, own_user) || !dacl)
        return false;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry) ||
            !entry_is_acceptable(*static_cast<const ACE_HEADER*>(entry), own_user, folder))
            return false;
    }
    return true;
}

bool take_over(HANDLE handle, PSECURITY_DESCRIPTOR descriptor, bool folder) noexcept {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    SECURITY_DESCRIPTOR wanted;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
        !InitializeSecurityDescriptor(&wanted, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&wanted, administrators, FALSE) ||
        !SetSecurityDescriptorDacl(&wanted, TRUE, dacl, FALSE) ||
        !SetSecurityDescriptorControl(&wanted, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    const ownership_privileges privileges;
    // The same object again, with the rights to change its owner and DACL (asked for only now: a token
    // that may not take it over could not have opened the folder at all had it asked first).
    const unique_file_handle writable =
        open_relative(handle, L"", WRITE_DAC | WRITE_OWNER | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                      (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | FILE_OPEN_FOR_BACKUP_INTENT);
    // The native call rather than SetSecurityInfo, which Wine answers with success and leaves the object
    // as it was.
    return writable && SetKernelObjectSecurity(
                           writable.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &wanted);
}

}  // namespace ksn::sysutil
