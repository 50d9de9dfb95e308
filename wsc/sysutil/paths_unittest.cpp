/*
 * Checks folder lookup and NT path conversion against the running system, taking the expected
 * values from Windows calls where they differ between machines. Prefix cases need no real share or
 * device, since they are converted as text. The volume cases look up the device behind drive C,
 * build an NT path on it and follow it through both conversion steps and the combined one. Error
 * cases fix the codes and messages.
 */
#include "sysutil/paths.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

namespace ksn::sysutil {
namespace {

std::wstring windows_folder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    return {buffer, length};
}

// The device behind drive C: (\Device\HarddiskVolume1 under Wine).
std::wstring device_of_drive_c() {
    // QueryDosDeviceW may write several strings; the conversion on return stops at the first zero,
    // which ends the current mapping. An empty result marks failure and is checked by the caller.
    wchar_t device[MAX_PATH];
    if (!QueryDosDeviceW(L"C:", device, MAX_PATH))
        return {};
    return device;
}

TEST(PathsTest, KnownFolders) {
    EXPECT_EQ(known_folder_path(CSIDL_WINDOWS), windows_folder());
    wchar_t expected[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
    EXPECT_EQ(known_folder_path(CSIDL_COMMON_APPDATA), expected);

    // No fallback for other folders: the shell's answer is the code.
    try {
        // 0x7F is the 127 in the expected message. A failed HRESULT has its top bit set, so it is
        // negative as a signed code.
        known_folder_path(0x7F);
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        EXPECT_LT(e.code(), 0) << "an HRESULT, got " << e.code();
        EXPECT_STREQ(e.what(), "Unable to retrieve a path of the known folder (127)!");
    }
}

TEST(PathsTest, NtPrefixesBecomeDosPaths) {
    struct {
        std::wstring nt_path;
        std::wstring expected;
    } const cases[] = {
        {L"\\Device\\Mup\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
        {L"\\DEVICE\\MUP\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
        {L"\\Device\\LanmanRedirector\\server\\share\\x", L"\\\\server\\share\\x"},
        {L"\\SystemRoot\\System32\\x.dll", windows_folder() + L"\\System32\\x.dll"},
        {L"\\systemroot\\x", windows_folder() + L"\\x"},
        // Wine's memory manager answers with paths under the DOS device folder.
        {L"\\??\\C:\\windows\\x.dll", L"C:\\windows\\x.dll"},
        {L"\\??\\z:\\a", L"z:\\a"},
        {L"\\??\\UNC\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
        // Not a drive: the object manager reaches it through the global root.
        {L"\\??\\Volume{nothing}\\a", L"\\\\.\\GLOBALROOT\\??\\Volume{nothing}\\a"},
        {L"\\Device\\NoSuchRamDisk\\file.txt", L"\\\\.\\GLOBALROOT\\Device\\NoSuchRamDisk\\file.txt"},
        {L"\\Device\\Mu", L"\\\\.\\GLOBALROOT\\Device\\Mu"},
    };
    // The last table entry, \Device\Mu, is shorter than the prefix it resembles. It must neither
    // match nor be read past its end, and so falls through to the global root.
    for (const auto& c : cases)
        EXPECT_EQ(nt_path_to_dos_path(c.nt_path), c.expected) << c.nt_path;
}

TEST(PathsTest, VolumeDevicePathBecomesDriveLetterPath) {
    const std::wstring device = device_of_drive_c();
    // The rest of the case needs a drive C that a volume backs and whose first mount path is C:\.
    ASSERT_FALSE(device.empty()) << GetLastError();
    const std::wstring nt_path = device + L"\\Program Files\\x.dll";

    const std::wstring volume_path = nt_path_to_volume_path(nt_path);
    // With start position 0, rfind can match only at the beginning, so this is a prefix test. The
    // GUID differs between machines, so only the text on either side of it is compared.
    EXPECT_EQ(volume_path.rfind(L"\\\\?\\Volume{", 0), 0u) << volume_path;
    const std::wstring rest = L"}\\Program Files\\x.dll";
    EXPECT_EQ(volume_path.compare(volume_path.size() - rest.size(), rest.size(), rest), 0) << volume_path;
    EXPECT_EQ(volume_path_to_dos_path(volume_path), L"C:\\Program Files\\x.dll");
    EXPECT_EQ(nt_path_to_dos_path(nt_path), L"C:\\Program Files\\x.dll");

    // An upper-case device must still find its volume, which exercises the comparison in the
    // volume search and not the fixed prefixes.
    std::wstring upper = device;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    EXPECT_EQ(nt_path_to_dos_path(upper + L"\\a"), L"C:\\a") << "devices compare ignoring case";
}

TEST(PathsTest, UnmappedDeviceRaisesPathNotFoundFromVolumeSearch) {
    try {
        nt_path_to_volume_path(L"\\Device\\NoSuchRamDisk\\file.txt");
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        // 3 is ERROR_PATH_NOT_FOUND, the code that makes nt_path_to_dos_path fall back to the
        // global root; another code here would break that fallback.
        EXPECT_EQ(e.code(), 3);
        EXPECT_STREQ(e.what(),
                     "Unable to convert NT path '\\Device\\NoSuchRamDisk\\file.txt' to a volume GUID path!");
    }
}

TEST(PathsTest, EmptyPathRaises87WithoutMessage) {
    try {
        nt_path_to_dos_path(L"");
        FAIL() << "no exception";
    } catch (const exceptions::error& e) {
        // 87 is ERROR_INVALID_PARAMETER. The error is thrown with a code alone, so its text is
        // empty.
        EXPECT_EQ(e.code(), 87);
        EXPECT_STREQ(e.what(), "");
    }
}

}  // namespace
}  // namespace ksn::sysutil
