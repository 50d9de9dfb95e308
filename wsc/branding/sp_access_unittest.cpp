// The self-protection driver access against the stand-in driver, for both brands' devices. The test prefix
// (brand Pyx) has both drivers installed: "ksnsp" publishes the first brand's devices, "zelsp" the
// second brand's.
#include "branding/sp_access.h"
#include "branding/sp_devices.h"

#include "framework/exceptions.h"
#include "spdriver_settings.h"
#include "support/process.h"
#include "support/sp_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using ksn::branding::send_dump_notification;
using ksn::branding::sp_access;
using wsc_test::sp_driver;
namespace settings = ksn::spdriver;

// One brand's view of the test setup: `service` is the driver that must be asked, `other_service`
// the one that must stay untouched, and `main_device` the stem of the expected object names.
struct brand_case {
    const char* name;
    bool first_brand;
    const wchar_t* service;
    const wchar_t* other_service;
    const wchar_t* open_device;
    const wchar_t* main_device;
    friend void PrintTo(const brand_case& c, std::ostream* os) { *os << c.name; }
};

const brand_case first_brand{"FirstBrand", true, L"ksnsp", L"zelsp", L"KSNSP_Open", L"KSNSP"};
const brand_case second_brand{"SecondBrand", false, L"zelsp", L"ksnsp", L"ZELSP_Open", L"ZELSP"};

// Without the backslash the last character belongs to the folder's name;
// DecidesByTheImageOfTheQueriedProcess cuts it off to get a folder that does not hold the test.
std::wstring test_folder() {
    return wsc_test::without_trailing_backslash(wsc_test::bin_folder());
}

// A process whose image is a given program, held suspended so that it exists while the driver looks.
class suspended_process {
public:
    explicit suspended_process(const std::wstring& program) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write to the command line, so it gets a buffer of its own and not a
        // constant. The quotes keep a path with spaces in one piece.
        std::wstring command_line = L"\"" + program + L"\"";
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                            nullptr, nullptr, &startup, &info_))
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    }
    // After a failed start `info_` is still zeroed and there is nothing to end. Otherwise the
    // process is ended, given up to 5 seconds to go, and its two handles are closed.
    ~suspended_process() {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }
    // A copy would end the process and close the same handles a second time.
    suspended_process(const suspended_process&) = delete;
    suspended_process& operator=(const suspended_process&) = delete;
    DWORD id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_{};
};

std::wstring system_folder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length);
}

class SpAccessTest : public ::testing::TestWithParam<brand_case> {
protected:
    SpAccessTest() : driver_(GetParam().service), other_driver_(GetParam().other_service) {}

    std::unique_ptr<sp_access> make_access() {
        // The flag is captured by value because the chooser runs at the first query, after this
        // function has returned. The pointer lets a test end the access at a moment of its choice.
        const bool first = GetParam().first_brand;
        return std::make_unique<sp_access>([first] { return first; });
    }

    sp_driver driver_;
    sp_driver other_driver_;
};

TEST_P(SpAccessTest, TrustsAProcessInATrustedFolder) {
    driver_.set(settings::trusted_folders_value, {test_folder()});
    const auto access = make_access();
    const DWORD self = GetCurrentProcessId();
    EXPECT_EQ(access->is_trusted_process(self), 1u);
    EXPECT_TRUE(access->initialized());
    EXPECT_FALSE(access->handler_missing());
    EXPECT_TRUE(access->object_names().empty()) << "object names filled although the handler device is there";
    EXPECT_EQ(driver_.read(settings::trust_queries_value).value_or(0), 1u);
    EXPECT_EQ(driver_.read(settings::last_queried_process_value).value_or(0), self);
    // No value at all is expected, not a count of 0: the other driver has not recorded a query.
    EXPECT_FALSE(other_driver_.read(settings::trust_queries_value)) << "the other brand's driver was asked";
}

// The driver looks at the image of the process asked about, not at the process that asks.
TEST_P(SpAccessTest, DecidesByTheImageOfTheQueriedProcess) {
    // Letter case differs from what the system reports, and the second folder is a prefix of the test
    // folder's name but not a folder that holds the test.
    const std::wstring test = test_folder();
    // The first entry also ends in a backslash, unlike the folders in the other tests, and must
    // match all the same.
    driver_.set(settings::trusted_folders_value,
                {L"c:\\WINDOWS\\system32\\", test.substr(0, test.size() - 1)});
    const suspended_process system_program(system_folder() + L"\\cmd.exe");
    const auto access = make_access();
    EXPECT_EQ(access->is_trusted_process(system_program.id()), 1u) << "cmd.exe in the system folder";
    EXPECT_EQ(access->is_trusted_process(GetCurrentProcessId()), 0u) << "the test outside the folders";
    EXPECT_EQ(access->is_trusted_process(0xFFFFFFF0u), 0u) << "a process that does not exist";
    // The query for the process that does not exist counts too: the library passes the id on and
    // leaves the decision to the driver.
    EXPECT_EQ(driver_.read(settings::trust_queries_value).value_or(0), 3u);
}

TEST_P(SpAccessTest, TrustsAListedProcessId) {
    // The test does not lie in this folder, so its trust can come from the id list alone.
    driver_.set(settings::trusted_folders_value, {L"C:\\nowhere"});
    const DWORD self = GetCurrentProcessId();
    driver_.set(settings::trusted_process_ids_value, {L"12", std::to_wstring(self)});
    const auto access = make_access();
    EXPECT_EQ(access->is_trusted_process(self), 1u);
    EXPECT_EQ(access->is_trusted_process(self + 4), 0u);
}

// The three devices of the chosen brand are opened once and held until the access ends (the module
// unloads); queries that come together open nothing twice.
TEST_P(SpAccessTest, HoldsTheThreeDevicesUntilItEnds) {
    driver_.set(settings::trusted_folders_value, {test_folder()});
    auto access = make_access();
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes its own
    // element, so the answers need no lock; they are read after the joins.
    std::vector<std::uint32_t> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = access->is_trusted_process(GetCurrentProcessId()); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::uint32_t answer : answers)
        EXPECT_EQ(answer, 1u);
    EXPECT_EQ(access->is_trusted_process(GetCurrentProcessId()), 1u);
    for (const wchar_t* counter :
         {settings::handler_handles_value, settings::open_handles_value, settings::main_handles_value}) {
        // Nine queries have been made by now, eight of them from threads started together. A count
        // of 1 shows that no second handle was left open on the device.
        EXPECT_EQ(driver_.wait_for(counter, 1), 1u) << "handles on " << testing::PrintToString(counter);
        EXPECT_EQ(other_driver_.read(counter).value_or(0), 0u)
            << "the other brand's " << testing::PrintToString(counter);
    }
    access.reset();
    for (const wchar_t* counter :
         {settings::handler_handles_value, settings::open_handles_value, settings::main_handles_value})
        EXPECT_EQ(driver_.wait_for(counter, 0), 0u) << "after unloading, " << testing::PrintToString(counter);
}

TEST_P(SpAccessTest, DumpNotificationsReachTheChosenBrandsDriver) {
    const bool first = GetParam().first_brand;
    EXPECT_EQ(send_dump_notification(first), 0u);
    // The second call shows that a notification leaves nothing behind that would stop the next
    // one; the driver then counts 2.
    EXPECT_EQ(send_dump_notification(first), 0u);
    EXPECT_EQ(driver_.read(settings::dump_notifications_value).value_or(0), 2u);
    EXPECT_FALSE(other_driver_.read(settings::dump_notifications_value))
        << "the other brand's driver was told";
    EXPECT_EQ(driver_.wait_for(settings::open_handles_value, 0), 0u) << "the open device was left open";

    // A request the driver refuses gives the system error code.
    driver_.set(settings::dump_status_value, static_cast<DWORD>(0xC0000022));  // STATUS_ACCESS_DENIED
    // The driver's status 0xC0000022 arrives as the system error ERROR_ACCESS_DENIED, and the
    // count stays at 2 because a refused request is not counted.
    EXPECT_EQ(send_dump_notification(first), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(driver_.read(settings::dump_notifications_value).value_or(0), 2u);
    // A status that is no error (STATUS_PENDING) fails nothing: the request completes and is counted.
    driver_.set(settings::dump_status_value, static_cast<DWORD>(STATUS_PENDING));
    EXPECT_EQ(send_dump_notification(first), 0u);
    EXPECT_EQ(driver_.read(settings::dump_notifications_value).value_or(0), 3u);
}

// No driver: no caller is trusted, the object names are filled once, the dump notification gives the open
// error; a driver that starts later is not used by the same access.
TEST_P(SpAccessTest, WithoutTheDriverNoCallerIsTrusted) {
    driver_.set(settings::trusted_folders_value, {test_folder()});
    driver_.stop();
    const auto access = make_access();
    EXPECT_EQ(access->is_trusted_process(GetCurrentProcessId()), 0u);
    EXPECT_TRUE(access->handler_missing());
    const std::wstring base = std::wstring(L"Global\\") + GetParam().main_device;
    // The keys are the kind shifted left by 16 bits plus the index 1, so semaphore (3) gives
    // 0x00030001.
    const std::map<std::uint32_t, std::wstring> expected{{0x00010001, base + L"_SharedSettings"},
                                                         {0x00020001, base + L"_SettingsLock"},
                                                         {0x00030001, base + L"_RequestSlots"},
                                                         {0x00040001, base + L"_HandlerReady"}};
    EXPECT_EQ(access->object_names(), expected);
    EXPECT_EQ(send_dump_notification(GetParam().first_brand),
              static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

    driver_.start();
    // The opening pass is marked as done although it opened nothing, so this query fails without a
    // new attempt. The notification below opens its own device and reaches the driver at once.
    EXPECT_EQ(access->is_trusted_process(GetCurrentProcessId()), 0u)
        << "a device opened after the first query";
    EXPECT_EQ(access->object_names(), expected);
    EXPECT_FALSE(driver_.read(settings::trust_queries_value)) << "the driver was asked";
    EXPECT_EQ(send_dump_notification(GetParam().first_brand), 0u);
}

TEST_P(SpAccessTest, AMissingHandlerDeviceDoesNotStopTheTrustCheck) {
    driver_.set(settings::trusted_folders_value, {test_folder()});
    // The handler device is left out of the bits; after the restart the driver offers just the
    // other two. Trust needs the open device alone, so the query below still succeeds.
    driver_.set(settings::devices_value, settings::open_device_bit | settings::main_device_bit);
    driver_.restart();
    const auto access = make_access();
    EXPECT_EQ(access->is_trusted_process(GetCurrentProcessId()), 1u);
    EXPECT_TRUE(access->handler_missing());
    EXPECT_EQ(access->object_names().size(), 4u);
    EXPECT_EQ(driver_.wait_for(settings::open_handles_value, 1), 1u);
    EXPECT_EQ(driver_.wait_for(settings::main_handles_value, 1), 1u);
    EXPECT_EQ(driver_.read(settings::handler_handles_value).value_or(0), 0u);
}

// A host that crashed leaves the device links behind; the driver takes them over when it starts again.
TEST_P(SpAccessTest, TheDriverTakesOverStaleDeviceLinks) {
    driver_.set(settings::trusted_folders_value, {test_folder()});
    driver_.stop();
    sp_driver::leave_stale_link(GetParam().open_device);
    sp_driver::leave_stale_link(GetParam().main_device);
    EXPECT_FALSE(ksn::branding::open_sp_device(GetParam().open_device)) << "the stale link opened";
    // A name without a link gives ERROR_FILE_NOT_FOUND, as the test without a driver shows. This
    // error says that the link was found but leads nowhere.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    driver_.start();
    EXPECT_EQ(driver_.read(settings::start_status_value), std::optional<DWORD>(0));
    const auto access = make_access();
    EXPECT_EQ(access->is_trusted_process(GetCurrentProcessId()), 1u);
    EXPECT_FALSE(access->handler_missing());
}

// A link of the device's name to another driver's device is not the driver's to take: it fails to start
// and leaves the link as it was.
TEST_P(SpAccessTest, TheDriverLeavesAnotherDriversLinkAlone) {
    const wchar_t* const device = GetParam().open_device;
    driver_.stop();
    sp_driver::leave_foreign_link(device);
    EXPECT_NE(driver_.start_error(), 0u) << "the driver started over another driver's link";
    // The status must be present as well as non-zero: a missing value would mean that the driver
    // did not get as far as recording one.
    const std::optional<DWORD> start_status = driver_.read(settings::start_status_value);
    EXPECT_TRUE(start_status && *start_status != 0) << "start status " << start_status.value_or(0);
    EXPECT_EQ(sp_driver::link_target(device), sp_driver::foreign_target(device));
    // Once the link is gone the same driver starts, so the link was what had stopped it.
    sp_driver::remove_link(device);
    EXPECT_EQ(driver_.start_error(), 0u);
    EXPECT_EQ(driver_.read(settings::start_status_value), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Brands, SpAccessTest, ::testing::Values(first_brand, second_brand),
                         [](const auto& info) { return std::string(info.param.name); });

// What the driver answers, and what the library makes of it: only a full 32-bit non-zero answer trusts.
struct answer_case {
    const char* name;
    // Driver settings written before the access is made; they change how the driver answers or
    // completes the trust request.
    std::vector<std::pair<const wchar_t*, DWORD>> values;
    std::uint32_t expected;
    friend void PrintTo(const answer_case& c, std::ostream* os) { *os << c.name; }
};

class SpAnswerTest : public ::testing::TestWithParam<answer_case> {};

TEST_P(SpAnswerTest, OnlyAFullNonZeroAnswerTrusts) {
    sp_driver driver(L"ksnsp");
    // The test's folder is trusted, so without further settings the answer is 1; a 0 then comes
    // from the settings of the case.
    driver.set(settings::trusted_folders_value, {test_folder()});
    for (const auto& [name, value] : GetParam().values)
        driver.set(name, value);
    sp_access access([] { return true; });
    EXPECT_EQ(access.is_trusted_process(GetCurrentProcessId()), GetParam().expected);
    // The driver counts one query in each case, so a result of 0 comes from its answer and not
    // from a device that did not open.
    EXPECT_EQ(driver.read(settings::trust_queries_value).value_or(0), 1u);
}

// Three bytes give 0 because the library wants exactly 4, and 0x7A is passed on unchanged. In an
// NTSTATUS the two top bits give the severity: both are set in 0xC0000022 and 0xC000000D, errors
// that fail the request, but not in 0x103 or 0x80000005, so the answer of 1 stands there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpAnswerTest,
    ::testing::Values(answer_case{"Zero", {{settings::answer_value, 0}}, 0},
                      answer_case{"AnyNonZeroValue", {{settings::answer_value, 0x7A}}, 0x7A},
                      answer_case{"FourBytes", {{settings::answer_length_value, 4}}, 1},
                      answer_case{"ThreeBytes", {{settings::answer_length_value, 3}}, 0},
                      answer_case{"OneByte", {{settings::answer_length_value, 1}}, 0},
                      answer_case{"NoBytes", {{settings::answer_length_value, 0}}, 0},
                      answer_case{"RequestFails", {{settings::trust_status_value, 0xC0000022}}, 0},
                      answer_case{"PendingStatusFailsNothing", {{settings::trust_status_value, 0x103}}, 1},
                      answer_case{
                          "WarningStatusFailsNothing", {{settings::trust_status_value, 0x80000005}}, 1},
                      answer_case{"RequestFailsWithAnAnswerSet",
                                  {{settings::answer_value, 1}, {settings::trust_status_value, 0xC000000D}},
                                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpAccessBrandTest, AChooserThatRaisesOpensNothing) {
    sp_driver first(L"ksnsp"), second(L"zelsp");
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the chooser.
    sp_access access([]() -> bool { throw ksn::exceptions::error(1168, "no brand"); });
    EXPECT_EQ(access.is_trusted_process(GetCurrentProcessId()), 0u);
    // The pass counts as done even though the chooser raised, and the exception does not reach the
    // caller.
    EXPECT_TRUE(access.initialized());
    EXPECT_FALSE(first.read(settings::trust_queries_value));
    EXPECT_FALSE(second.read(settings::trust_queries_value));
    EXPECT_EQ(first.read(settings::open_handles_value).value_or(0), 0u);
    EXPECT_EQ(second.read(settings::open_handles_value).value_or(0), 0u);
}

}  // namespace
