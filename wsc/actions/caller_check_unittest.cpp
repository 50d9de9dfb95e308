// The disable request's caller check: the group walk against this process's own token (a Wine token never
// carries the Security Center service's SID, but it does carry Everyone and the Administrators), the
// attribute words that count as membership through supplied groups, and the service SID itself.
#include "actions/caller_check.h"

#include "framework/exceptions.h"
#include "sysutil/security_id.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <vector>

namespace ksn::wsc {
namespace {

TEST(CallerCheckTest, FindsTheGroupsTheTokenCarries) {
    struct row {
        const wchar_t* sid;
        bool carried;
    };
    const row rows[] = {
        {L"S-1-1-0", true},       // Everyone
        {L"S-1-5-32-544", true},  // Administrators (every Wine process)
        {L"S-1-5-11", true},      // Authenticated Users
        {security_center_service_sid, false},
        {L"S-1-5-32-546", false},         // Guests
        {L"S-1-5-21-0-0-0-1000", false},  // the user itself is not among the groups
    };
    for (const row& r : rows) {
        EXPECT_EQ(process_token_has_group(r.sid), r.carried) << testing::PrintToString(std::wstring(r.sid));
    }
}

TEST(CallerCheckTest, AnUnreadableSidRaises) {
    try {
        process_token_has_group(L"not a SID");
        ADD_FAILURE() << "nothing raised";
    } catch (const exceptions::error& failure) {
        EXPECT_EQ(failure.code(), ERROR_INVALID_SID) << failure.what();
    }
}

// A group list as a token would hand it out, with the groups' own SIDs.
class supplied_groups {
public:
    explicit supplied_groups(const std::vector<std::pair<const wchar_t*, DWORD>>& groups) {
        buffer_.resize(sizeof(TOKEN_GROUPS) + groups.size() * sizeof(SID_AND_ATTRIBUTES));
        auto* list = reinterpret_cast<TOKEN_GROUPS*>(buffer_.data());
        list->GroupCount = static_cast<DWORD>(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            sids_.push_back(sysutil::security_id::from_string(groups[i].first));
            list->Groups[i].Sid = sids_.back().get();
            list->Groups[i].Attributes = groups[i].second;
        }
        supply_token_groups(list);
    }
    ~supplied_groups() { supply_token_groups(nullptr); }
    supplied_groups(const supplied_groups&) = delete;
    supplied_groups& operator=(const supplied_groups&) = delete;

private:
    std::vector<unsigned char> buffer_;
    std::vector<sysutil::security_id> sids_;
};

// Membership as CheckTokenMembership judges it: enabled, and not for deny only. Owner, mandatory,
// default and logon bits change nothing.
TEST(CallerCheckTest, OnlyAnEnabledGroupThatIsNotDenyOnlyCounts) {
    struct row {
        DWORD attributes;
        bool counts;
    };
    const row rows[] = {
        {SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED, true},
        {SE_GROUP_ENABLED, true},
        {SE_GROUP_OWNER | SE_GROUP_ENABLED, true},
        {SE_GROUP_LOGON_ID | SE_GROUP_MANDATORY | SE_GROUP_ENABLED, true},
        {0, false},
        {SE_GROUP_OWNER, false},
        {SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT, false},  // present, not enabled
        {SE_GROUP_USE_FOR_DENY_ONLY, false},                        // as a filtered token carries it
        {SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_ENABLED | SE_GROUP_MANDATORY, false},
        {SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED, false},
        {SE_GROUP_RESOURCE | SE_GROUP_ENABLED, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << r.attributes);
        EXPECT_EQ(group_counts(r.attributes), r.counts);
        const supplied_groups groups(
            {{L"S-1-1-0", SE_GROUP_ENABLED}, {security_center_service_sid, r.attributes}});
        EXPECT_EQ(process_token_has_group(security_center_service_sid), r.counts);
    }
}

TEST(CallerCheckTest, OnlyTheServiceSidItselfCounts) {
    {
        // Another service's SID, enabled, and the service's own only for deny: refused.
        const supplied_groups groups({{L"S-1-5-80-1-2-3-4-5", SE_GROUP_ENABLED},
                                      {security_center_service_sid, SE_GROUP_USE_FOR_DENY_ONLY}});
        EXPECT_FALSE(process_token_has_group(security_center_service_sid));
    }
    {
        // A deny-only entry first does not hide an enabled one later in the list.
        const supplied_groups groups({{security_center_service_sid, SE_GROUP_USE_FOR_DENY_ONLY},
                                      {security_center_service_sid, SE_GROUP_ENABLED}});
        EXPECT_TRUE(process_token_has_group(security_center_service_sid));
    }
    const supplied_groups none({});
    EXPECT_FALSE(process_token_has_group(security_center_service_sid));
}

// A service's SID is "S-1-5-80-" followed by the SHA-1 of its upper-case name in UTF-16LE, read as five
// little-endian 32-bit words. Computed here with the system's own SHA-1, apart from the library's text.
std::wstring service_sid_of(std::wstring name) {
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0), 0);
    BCRYPT_HASH_HANDLE hash = nullptr;
    EXPECT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(BCryptHashData(hash, reinterpret_cast<UCHAR*>(name.data()),
                             static_cast<ULONG>(name.size() * sizeof(wchar_t)), 0),
              0);
    unsigned char digest[20] = {};
    EXPECT_EQ(BCryptFinishHash(hash, digest, sizeof(digest), 0), 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    std::wstring sid = L"S-1-5-80";
    for (int word = 0; word < 5; ++word) {
        const unsigned char* b = digest + word * 4;
        const unsigned long value =
            b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24);
        sid += L"-" + std::to_wstring(value);
    }
    return sid;
}

TEST(CallerCheckTest, SecurityCenterServiceSidIsDerivedFromItsName) {
    static_assert(sizeof(wchar_t) == 2, "UTF-16 code units");
    EXPECT_EQ(service_sid_of(L"wscsvc"), std::wstring(security_center_service_sid));
    // The derivation itself, against a value published for another service (TrustedInstaller).
    EXPECT_EQ(service_sid_of(L"TrustedInstaller"),
              L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

}  // namespace
}  // namespace ksn::wsc
