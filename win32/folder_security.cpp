#include "ksn/sysutil/folder_security.h"

#include "ksn/sysutil/relative_files.h"

#include <winternl.h>

#include <atomic>

namespace ksn::sysutil {

namespace {

// The user of `token`, read in one call (TOKEN_USER and the largest SID), nothing allocated; empty when it
// cannot be read.
sid_value user_of(HANDLE token) noexcept {
    sid_value sid;
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &size))
        sid.assign(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    return sid;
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

sid_value own_user() noexcept {
    unique_handle token;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()))
        return user_of(token.get());
    // The process token's user is fixed for the process's life (a started process's primary token cannot
    // be replaced): read once, by whichever thread gets there first, so that every folder chain and
    // descriptor of a run does not open the token again. A failed read is not kept.
    static constinit std::atomic<int> state{0};  // 0 unknown, 1 being kept, 2 kept
    static constinit sid_value kept;
    if (state.load(std::memory_order_acquire) == 2)
        return kept;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return sid_value();
    const sid_value user = user_of(token.get());
    int unknown = 0;
    if (user && state.compare_exchange_strong(unknown, 1, std::memory_order_acq_rel)) {
        kept = user;
        state.store(2, std::memory_order_release);
    }
    return user;
}

bool may_take_over() noexcept {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    BOOL member = FALSE;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
        CheckTokenMembership(nullptr, administrators, &member) && member)
        return true;
    const sid_value user = own_user();
    return user && IsWellKnownSid(user.get(), WinLocalSystemSid);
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

namespace {

// SYSTEM, the Administrators and `user` (left out when it is SYSTEM) allowed everything, each entry handed
// on as `inheritance` says.
unique_local_memory private_descriptor(PSID user, BYTE inheritance) noexcept {
    const sid_value system = sid_value::well_known(WinLocalSystemSid);
    const sid_value administrators = sid_value::well_known(WinBuiltinAdministratorsSid);
    if (!system || !administrators || !user)
        return unique_local_memory();
    if (EqualSid(user, system.get()))
        return protected_dacl_descriptor({{system.get(), FILE_ALL_ACCESS, inheritance},
                                          {administrators.get(), FILE_ALL_ACCESS, inheritance}});
    return protected_dacl_descriptor({{system.get(), FILE_ALL_ACCESS, inheritance},
                                      {administrators.get(), FILE_ALL_ACCESS, inheritance},
                                      {user, FILE_ALL_ACCESS, inheritance}});
}

}  // namespace

unique_local_memory private_file_descriptor(PSID user) noexcept {
    return private_descriptor(user, 0);
}

unique_local_memory private_folder_descriptor(PSID user) noexcept {
    return private_descriptor(user, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
}

bool is_trusted_object(HANDLE handle, PSID own_user, bool folder) noexcept {
    // Owner and DACL in one call: into a buffer on the stack, which holds what the product's objects
    // carry, and again into one of the size asked for when the object's descriptor is larger.
    constexpr SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    alignas(SECURITY_DESCRIPTOR_RELATIVE) BYTE on_stack[1024];
    unique_resource<heap_memory_traits> on_heap;
    PSECURITY_DESCRIPTOR descriptor = on_stack;
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(handle, wanted, descriptor, sizeof on_stack, &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            return false;
        on_heap.reset(HeapAlloc(GetProcessHeap(), 0, needed));
        descriptor = on_heap.get();
        if (!descriptor) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        if (!GetKernelObjectSecurity(handle, wanted, descriptor, needed, &needed))
            return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return false;
    if (!present)
        dacl = nullptr;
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
