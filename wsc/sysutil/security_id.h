#pragma once
// One SID together with the way it is released.

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace ksn::sysutil {

class security_id {
public:
    using release_routine = std::function<void(PSID)>;

    // A view: nothing is released.
    security_id() = default;
    explicit security_id(PSID viewed) noexcept : sid_(viewed) {}
    security_id(PSID sid, release_routine release) : sid_(sid), release_(std::move(release)) {}

    // AllocateAndInitializeSid (released with FreeSid); failure raises "AllocateAndInitializeSid".
    static security_id from_authority(SID_IDENTIFIER_AUTHORITY authority,
                                      std::initializer_list<DWORD> sub_authorities);
    // ConvertStringSidToSidW (released with LocalFree); failure raises "ConvertStringSidToSidW: %ls".
    static security_id from_string(const std::wstring& text);
    // A SID owned by another structure (the user SID in a TOKEN_USER buffer).
    static security_id view(PSID sid) noexcept { return security_id(sid); }

    security_id(const security_id&) = delete;
    security_id& operator=(const security_id&) = delete;
    security_id(security_id&& other) noexcept;
    security_id& operator=(security_id&& other) noexcept;
    ~security_id();

    PSID get() const noexcept { return sid_; }

private:
    void release() noexcept;

    PSID sid_ = nullptr;
    release_routine release_;
};

// S-1-5-...: a SID under the NT authority.
security_id nt_authority_sid(std::initializer_list<DWORD> sub_authorities);

}  // namespace ksn::sysutil
