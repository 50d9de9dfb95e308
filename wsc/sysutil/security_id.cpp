#include "sysutil/security_id.h"

#include "framework/exceptions.h"
#include "framework/raise.h"
#include "ksn/sysutil/scoped_handle.h"

#include <sddl.h>

#include <utility>
#include <vector>

namespace ksn::sysutil {

security_id security_id::from_authority(SID_IDENTIFIER_AUTHORITY authority,
                                        std::initializer_list<DWORD> sub_authorities) {
    std::vector<DWORD> values(sub_authorities);
    // The API takes eight values whatever the count, so {32, 544} is passed as count 2 with 32,
    // 544 and six zeros.
    values.resize(8, 0);
    PSID sid = nullptr;
    exceptions::check_last_error(
        AllocateAndInitializeSid(&authority, static_cast<BYTE>(sub_authorities.size()), values[0], values[1],
                                 values[2], values[3], values[4], values[5], values[6], values[7], &sid),
        "AllocateAndInitializeSid");
    return security_id(sid, &sid_free_traits::close);
}

security_id security_id::from_string(const std::wstring& text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid))
        exceptions::raise_last_error(L"ConvertStringSidToSidW: %ls", text.c_str());
    return security_id(sid, &sid_local_traits::close);
}

security_id::security_id(security_id&& other) noexcept
    : sid_(std::exchange(other.sid_, nullptr)), release_(std::exchange(other.release_, nullptr)) {}

security_id& security_id::operator=(security_id&& other) noexcept {
    // Without this test a self-move would free the SID and leave the object empty.
    if (this != &other) {
        release();
        sid_ = std::exchange(other.sid_, nullptr);
        release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
}

security_id::~security_id() {
    release();
}

void security_id::release() noexcept {
    if (sid_ && release_) {
        // Freeing may change the last error, which a caller may still want to read.
        const DWORD last_error = GetLastError();
        release_(sid_);
        SetLastError(last_error);
    }
    sid_ = nullptr;
    release_ = nullptr;
}

security_id nt_authority_sid(std::initializer_list<DWORD> sub_authorities) {
    return security_id::from_authority(SECURITY_NT_AUTHORITY, sub_authorities);
}

}  // namespace ksn::sysutil
