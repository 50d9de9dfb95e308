/*
 * Exercises the registry helpers against the real HKEY_LOCAL_MACHINE, so the process needs write
 * access there. The fixture derives a key path from the running test's name and deletes that key
 * before and after the case. SetUp leaves the key absent, so a case can check the answers for a
 * missing key first and then call create_key itself.
 */
#include "standin_common/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace standin {
namespace {

// Each case has a key of its own (ctest runs the cases at the same time).
class StandinRegistryTest : public testing::Test {
protected:
    // Clears what an interrupted earlier run may have left.
    void SetUp() override { delete_tree(path_); }
    void TearDown() override { delete_tree(path_); }

    static std::wstring case_path() {
        const char* name = testing::UnitTest::GetInstance()->current_test_info()->name();
        return L"SOFTWARE\\StandInStandinRegistryTest\\" + std::wstring(name, name + std::strlen(name));
    }
    const std::wstring path_ = case_path();
};

TEST_F(StandinRegistryTest, ValuesReadBackInTheirStoredTypes) {
    const ksn::sysutil::unique_hkey key = create_key(path_);
    write_dword(key.get(), L"D", 7);
    write_qword(key.get(), L"Q", 0x123456789abcdefULL);
    write_string(key.get(), L"S", L"text");
    // The length of 5 is explicit because construction from the bare literal would stop at the
    // first null.
    write_multi_string(key.get(), L"M", std::wstring(L"a\0b\0\0", 5));

    EXPECT_EQ(read_dword(key.get(), L"D"), 7u);
    EXPECT_EQ(read_qword(key.get(), L"Q"), 0x123456789abcdefULL);
    EXPECT_EQ(read_string(key.get(), L"S"), L"text");
    EXPECT_EQ(read_raw(key.get(), L"S"), std::wstring(L"text\0", 5));
    EXPECT_EQ(read_raw(key.get(), L"M"), std::wstring(L"a\0b\0\0", 5));

    DWORD type = 0;
    // read_raw ignores the type, so the stored one is queried directly.
    ASSERT_EQ(RegQueryValueExW(key.get(), L"M", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    ASSERT_EQ(RegQueryValueExW(key.get(), L"Q", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
}

TEST_F(StandinRegistryTest, AbsentOrMistypedValuesAnswerEmpty) {
    EXPECT_FALSE(open_key(path_));
    EXPECT_TRUE(subkeys(path_).empty());
    EXPECT_NO_THROW(delete_value(path_, L"D"));

    const ksn::sysutil::unique_hkey key = create_key(path_);
    EXPECT_EQ(read_dword(key.get(), L"D"), std::nullopt);
    EXPECT_EQ(read_qword(key.get(), L"Q"), 0u);
    EXPECT_EQ(read_raw(key.get(), L"S"), std::nullopt);
    EXPECT_EQ(read_string(key.get(), L"S"), L"");
    // An empty value is there: only an absent one answers nothing.
    write_multi_string(key.get(), L"Empty", L"");
    EXPECT_EQ(read_raw(key.get(), L"Empty"), std::wstring());

    // Both mistyped values fit the reader's buffer ("1" with its null is 4 bytes), so the type
    // test decides, not ERROR_MORE_DATA.
    write_string(key.get(), L"D", L"1");
    write_dword(key.get(), L"Q", 1);
    EXPECT_EQ(read_dword(key.get(), L"D"), std::nullopt);
    EXPECT_EQ(read_qword(key.get(), L"Q"), 0u);
}

TEST_F(StandinRegistryTest, TreesAreListedAndRemovedWhole) {
    create_key(path_ + L"\\one\\deeper");
    create_key(path_ + L"\\two");
    std::vector<std::wstring> names = subkeys(path_);
    // Sorted so that the check doesn't depend on enumeration order. "deeper" is not expected, as
    // subkeys lists direct children only.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"one", L"two"}));

    // The temporary handle lives until the end of the full expression, so it is still held during
    // the write.
    write_dword(create_key(path_).get(), L"D", 1);
    delete_value(path_, L"D");
    EXPECT_EQ(read_dword(open_key(path_).get(), L"D"), std::nullopt);

    delete_tree(path_);
    EXPECT_FALSE(open_key(path_));
    EXPECT_NO_THROW(delete_tree(path_));
}

TEST_F(StandinRegistryTest, OtherFailuresRaiseWithTheCallNamed) {
    // A value longer than the DWORD asked for is neither absent nor of another type.
    const ksn::sysutil::unique_hkey key = create_key(path_);
    // 20 characters and the null take 42 bytes, against the 4 that read_dword offers.
    write_string(key.get(), L"Long", std::wstring(20, L'x'));
    try {
        read_dword(key.get(), L"Long");
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_MORE_DATA);
        // rfind at position 0 is a prefix test, needed because what() goes on with the system's
        // message after the call's name.
        EXPECT_EQ(std::string(e.what()).rfind("RegQueryValueExW", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace standin
