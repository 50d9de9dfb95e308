#include "ksn/sysutil/dacl_descriptor.h"

#include <cstddef>

namespace ksn::sysutil {

namespace {

constexpr std::size_t entries_limit = 4;
// An ACL of entries_limit allowing entries of the largest SIDs.
constexpr std::size_t acl_limit =
    sizeof(ACL) + entries_limit * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + SECURITY_MAX_SID_SIZE);

}  // namespace

unique_local_memory protected_dacl_descriptor(std::initializer_list<allowed_entry> entries) noexcept {
    if (entries.size() > entries_limit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return unique_local_memory();
    }
    DWORD acl_size = sizeof(ACL);
    for (const allowed_entry& entry : entries) {
        if (!entry.sid || !IsValidSid(entry.sid)) {
            SetLastError(ERROR_INVALID_SID);
            return unique_local_memory();
        }
        acl_size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(entry.sid);
    }
    alignas(DWORD) BYTE acl_bytes[acl_limit];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    if (!InitializeAcl(acl, acl_size, ACL_REVISION))
        return unique_local_memory();
    for (const allowed_entry& entry : entries) {
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, entry.inheritance, entry.access, entry.sid))
            return unique_local_memory();
    }
    SECURITY_DESCRIPTOR absolute;
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return unique_local_memory();
    DWORD length = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    if (length == 0)
        return unique_local_memory();
    unique_local_memory descriptor(LocalAlloc(LMEM_FIXED, length));
    if (!descriptor || !MakeSelfRelativeSD(&absolute, descriptor.get(), &length))
        return unique_local_memory();
    return descriptor;
}

bool sid_value::assign(PSID sid) noexcept {
    held_ = sid && IsValidSid(sid) && CopySid(sizeof bytes_, bytes_, sid);
    return held_;
}

sid_value sid_value::well_known(WELL_KNOWN_SID_TYPE type) noexcept {
    sid_value sid;
    DWORD size = sizeof sid.bytes_;
    sid.held_ = CreateWellKnownSid(type, nullptr, sid.bytes_, &size);
    return sid;
}

}  // namespace ksn::sysutil
