#include "sysutil/registry.h"

#include "ksn/sysutil/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ksn::sysutil::registry {
namespace {

// Each case works under its own key below HKLM\Software\wsc_sysutil_test, removed before and after.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = L"Software\\wsc_sysutil_test\\" + std::wstring(name.begin(), name.end());
        // A run that was cut short may have left its key behind; the result is not checked because
        // normally there is none.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key_.put(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // A deleted key stays until its last handle is closed, so the handle goes first.
        key_.reset();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
    }
    // `size` counts bytes, not characters. A failed ASSERT_EQ here ends only this helper; the test
    // itself goes on without the value.
    void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    std::wstring sub(const wchar_t* name) const { return path_ + L"\\" + name; }

    std::wstring path_;
    unique_hkey key_;
};

TEST_F(RegistryTest, KeyExistsAnswersMissingKeyWithoutError) {
    // A leftover 1234 could not pass for 0, so the check shows that key_exists sets the last error
    // itself.
    SetLastError(1234);
    // The fixture made this key in the default view, so asking for the 32-bit view finds it only
    // where the two are the same, as in a 32-bit process.
    EXPECT_TRUE(key_exists(path_.c_str(), KEY_WOW64_32KEY));
    EXPECT_EQ(GetLastError(), 0u);

    SetLastError(1234);
    EXPECT_FALSE(key_exists(sub(L"missing").c_str(), KEY_WOW64_32KEY));
    EXPECT_EQ(GetLastError(), 0u) << "a missing key is an answer, not a failure";
}

TEST_F(RegistryTest, KeyThatCannotBeOpenedLeavesItsReason) {
    // A key whose access list grants nothing: opening it fails with access denied, not "not found".
    unique_hkey locked;
    ASSERT_EQ(RegCreateKeyExW(key_.get(), L"locked", 0, nullptr, 0, KEY_ALL_ACCESS | WRITE_DAC, nullptr,
                              locked.put(), nullptr),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL empty_acl;
    InitializeAcl(&empty_acl, sizeof(empty_acl), ACL_REVISION);
    // A list that is present but empty denies everyone, whereas a null list would grant everyone
    // full access.
    SetSecurityDescriptorDacl(&descriptor, TRUE, &empty_acl, FALSE);
    const LSTATUS set = RegSetKeySecurity(locked.get(), DACL_SECURITY_INFORMATION, &descriptor);
    locked.reset();
    // Access is checked when a key is opened, so only a fresh open shows whether the list is
    // enforced. If it succeeds, there is no denial to observe and the case is skipped.
    unique_hkey probe;
    if (set != ERROR_SUCCESS || RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub(L"locked").c_str(), 0, KEY_QUERY_VALUE,
                                              probe.put()) == ERROR_SUCCESS)
        GTEST_SKIP() << "this registry does not enforce key access lists (set result " << set << ")";
    EXPECT_FALSE(key_exists(sub(L"locked").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(RegistryTest, BadArgumentsAnswer87) {
    std::wstring text;
    DWORD value = 0;
    std::vector<BYTE> bytes;
    DWORD type = 0;
    const auto check = [](bool result, const char* what) {
        EXPECT_FALSE(result) << what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << what;
    };
    check(key_exists(nullptr, 0), "key_exists null");
    check(key_exists(L"", 0), "key_exists empty");
    check(delete_key_tree(nullptr, L"x", 0), "delete_key_tree null root");
    check(delete_key_tree(HKEY_LOCAL_MACHINE, L"", 0), "delete_key_tree empty");
    check(read_value(HKEY_LOCAL_MACHINE, nullptr, L"x", 0, bytes, type), "read_value null");
    check(read_string(nullptr, path_.c_str(), L"x", 0, text), "read_string null root");
    check(read_dword(L"", L"x", 0, value), "read_dword empty");
    check(write_dword(nullptr, L"x", 1, 0), "write_dword null");
    check(write_string(nullptr, L"x", L"t"), "write_string null");
}

TEST_F(RegistryTest, ReadStringExpandsAndCutsAtFirstZero) {
    const wchar_t expandable[] = L"%SystemRoot%\\x";
    set(L"expand", REG_EXPAND_SZ, expandable, sizeof(expandable));
    // Thirteen characters (26 bytes) are stored, counting the zero in the middle and the one at
    // the end; only the five before the first zero may come back.
    const wchar_t embedded[] = L"first\0second";
    set(L"embedded", REG_SZ, embedded, sizeof(embedded));
    // Four bytes without a terminating zero: the registry stores what it is given, so the end of
    // the text has to come from the size.
    const wchar_t unterminated[] = {L'a', L'b'};
    set(L"unterminated", REG_SZ, unterminated, sizeof(unterminated));
    set(L"empty", REG_SZ, L"", 0);

    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    std::wstring text;
    ASSERT_TRUE(read_string(HKEY_LOCAL_MACHINE, path_.c_str(), L"expand", KEY_WOW64_32KEY, text))
        << GetLastError();
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(text, std::wstring(windows) + L"\\x");

    ASSERT_TRUE(read_string(HKEY_LOCAL_MACHINE, path_.c_str(), L"embedded", 0, text));
    EXPECT_EQ(text, L"first");
    ASSERT_TRUE(read_string(HKEY_LOCAL_MACHINE, path_.c_str(), L"unterminated", 0, text));
    EXPECT_EQ(text, L"ab");
    ASSERT_TRUE(read_string(HKEY_LOCAL_MACHINE, path_.c_str(), L"empty", 0, text));
    EXPECT_EQ(text, L"");
}

TEST_F(RegistryTest, ReadStringOfWrongTypeOrOddSizeAnswers13AndKeepsOutput) {
    const DWORD number = 7;
    set(L"dword", REG_DWORD, &number, sizeof(number));
    // Three bytes are not a whole number of two-byte characters, so the size is wrong although the
    // type is right.
    const char odd[] = "abc";
    set(L"odd", REG_SZ, odd, 3);

    for (const wchar_t* name : {L"dword", L"odd"}) {
        std::wstring text = L"unchanged";
        EXPECT_FALSE(read_string(HKEY_LOCAL_MACHINE, path_.c_str(), name, 0, text)) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << name;
        EXPECT_EQ(text, L"unchanged") << name;
    }
    std::wstring text;
    EXPECT_FALSE(read_string(HKEY_LOCAL_MACHINE, path_.c_str(), L"absent", 0, text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, ReadDwordNeedsFourBytesOfTypeDword) {
    const DWORD number = 0x12345678;
    set(L"dword", REG_DWORD, &number, sizeof(number));
    set(L"binary", REG_BINARY, &number, sizeof(number));
    // Right type but wrong size; "binary" above is the reverse, four bytes under another type.
    const BYTE short_value[2] = {1, 2};
    set(L"short", REG_DWORD, short_value, sizeof(short_value));

    DWORD value = 0;
    ASSERT_TRUE(read_dword(path_.c_str(), L"dword", KEY_WOW64_32KEY, value)) << GetLastError();
    EXPECT_EQ(value, number);
    for (const wchar_t* name : {L"binary", L"short"}) {
        value = 99;
        EXPECT_FALSE(read_dword(path_.c_str(), name, 0, value)) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << name;
        EXPECT_EQ(value, 99u) << name;
    }
}

TEST_F(RegistryTest, ReadValueGivesBytesAndType) {
    const std::vector<BYTE> large(5000, 0xAB);
    set(L"large", REG_BINARY, large.data(), static_cast<DWORD>(large.size()));
    set(L"zero", REG_BINARY, nullptr, 0);

    // The vector starts filled and serves both reads, so the empty result for "zero" shows that
    // old contents, 5000 bytes by then, are dropped.
    std::vector<BYTE> bytes = {1};
    DWORD type = 0;
    ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, path_.c_str(), L"large", 0, bytes, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes, large);
    ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, path_.c_str(), L"zero", 0, bytes, type));
    EXPECT_TRUE(bytes.empty()) << bytes.size();
}

TEST_F(RegistryTest, WritesCreateKeysAndStoreExactBytes) {
    // Neither level exists yet, so a single write has to create both.
    const std::wstring nested = sub(L"a\\b");
    ASSERT_TRUE(write_dword(nested.c_str(), L"number", 42, KEY_WOW64_32KEY)) << GetLastError();
    EXPECT_EQ(GetLastError(), 0u);
    DWORD value = 0;
    ASSERT_TRUE(read_dword(nested.c_str(), L"number", 0, value));
    EXPECT_EQ(value, 42u);

    ASSERT_TRUE(write_string(nested.c_str(), L"empty", L""));
    // The length 5 is given because a string built from the pointer alone would already end at the
    // inner zero.
    ASSERT_TRUE(write_string(nested.c_str(), L"cut", std::wstring(L"ab\0cd", 5)));
    std::vector<BYTE> bytes;
    DWORD type = 0;
    ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, nested.c_str(), L"empty", 0, bytes, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, (std::vector<BYTE>{0, 0})) << "an empty text is written as its terminating zero";
    ASSERT_TRUE(read_value(HKEY_LOCAL_MACHINE, nested.c_str(), L"cut", 0, bytes, type));
    EXPECT_EQ(bytes, (std::vector<BYTE>{'a', 0, 'b', 0, 0, 0}));
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesNestedKeys) {
    // The branches differ in depth, so the delete has to work through keys that have subkeys of
    // their own.
    for (const wchar_t* name : {L"tree\\a\\b\\c", L"tree\\a\\d", L"tree\\e"})
        ASSERT_TRUE(write_dword(sub(name).c_str(), L"v", 1, 0));
    ASSERT_TRUE(delete_key_tree(HKEY_LOCAL_MACHINE, sub(L"tree").c_str(), KEY_WOW64_32KEY)) << GetLastError();
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(key_exists(sub(L"tree").c_str(), 0));
    EXPECT_TRUE(key_exists(path_.c_str(), 0)) << "the parent stays";

    // Deleting a missing key is a failure with code 2, whereas key_exists reports the same state
    // with last error 0.
    EXPECT_FALSE(delete_key_tree(HKEY_LOCAL_MACHINE, sub(L"tree").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace ksn::sysutil::registry
