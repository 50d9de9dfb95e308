#include "crashguard/dump_security.h"

#include "framework/raise.h"
#include "ksn/sysutil/protected_folder_sddl.h"

#include <sddl.h>

namespace ksn::crashguard {

namespace {

using exceptions::check_last_error;
using exceptions::raise_last_error;

sysutil::unique_local_memory descriptor_of(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    check_last_error(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr),
        "ConvertStringSecurityDescriptorToSecurityDescriptorW");
    return sysutil::unique_local_memory(descriptor);
}

std::wstring process_user_sid() {
    sysutil::unique_handle token;
    check_last_error(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()), "OpenProcessToken");
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        raise_last_error("GetTokenInformation");
    const sysutil::heap_buffer user(size);
    check_last_error(GetTokenInformation(token.get(), TokenUser, user.get(), size, &size),
                     "GetTokenInformation");
    wchar_t* text = nullptr;
    check_last_error(ConvertSidToStringSidW(user.as<TOKEN_USER>()->User.Sid, &text),
                     "ConvertSidToStringSidW");
    const sysutil::unique_local_memory owned(text);
    return text;
}

}  // namespace

std::wstring dump_file_sddl(const std::wstring& user_sid) {
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (user_sid != L"S-1-5-18")
        sddl += L"(A;;FA;;;" + user_sid + L")";
    return sddl;
}

sysutil::unique_local_memory dump_file_security() {
    return descriptor_of(dump_file_sddl(process_user_sid()).c_str());
}

sysutil::unique_local_memory protected_folder_security() {
    return descriptor_of(sysutil::protected_folder_sddl);
}

}  // namespace ksn::crashguard
