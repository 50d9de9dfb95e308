// The exception that ends a run is logged at level 5 when fatal, 4 otherwise. The run points the log at
// the data folder's log\wsc.log: the brand stored for this process has the test's folder as its data folder.
#include "entry/run.h"
#include "entry/run_failure.h"

#include "branding/brand_info.h"
#include "branding/brand_store.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ksn::entry {
namespace {

TEST(RunLogTest, RunLogsTheExceptionThatEndsIt) {
    const wsc_test::temp_folder folder(L"wsc_run_log");
    branding::BrandInfo installation = branding::MakeBrandInfo(branding::Brand::Orvik);
    const std::wstring data_folder = folder.path().wstring();
    installation.DataFolder = data_folder.c_str();
    branding::StoreBrandInfo(installation, "ksn::branding::setupkit");

    EXPECT_EQ(run(L"wsc_relay.exe stray"), 87);
    // This test process is not the installed relay.
    EXPECT_EQ(run(L"wsc_relay.exe /svc"), 5);
    const auto all_entries = wsc_test::log_entries(folder.path() / L"log" / L"wsc.log");
    // The run makes the log folder before it installs the crash guard there; the run's own entries
    // follow in order.
    EXPECT_TRUE(wsc_test::log_contains(all_entries, "L1 crashguard: CrashGuard initialized successfully"));
    EXPECT_FALSE(wsc_test::log_contains(all_entries, "Dump path"));
    std::vector<std::string> entries;
    for (const auto& entry : all_entries)
        if (entry.rfind("L", 0) == 0 && entry.find(" wsc: ") != std::string::npos)
            entries.push_back(entry);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0], "L1 wsc: wsc started: 'wsc_relay.exe stray'");
    EXPECT_EQ(entries[1], "L5 wsc: run [ksn::exceptions::fatal, code 87: run: wsc_relay.exe stray]");
    EXPECT_EQ(entries[2], "L1 wsc: wsc started: 'wsc_relay.exe /svc'");
    EXPECT_EQ(
        entries.back().rfind("L4 wsc: run [ksn::exceptions::error, code 5: not the installed relay: '", 0),
        0u)
        << entries.back();
}

// Every exception that ends a run gives a failure code and one log entry; an exception with code 0 is no
// success, and one of a type nobody knows is logged too.
TEST(RunLogTest, EveryEndingExceptionIsAFailureAndLogged) {
    const wsc_test::temp_folder folder(L"wsc_run_failure");
    const auto file = folder.path() / L"wsc.log";
    log::set_file(file.wstring(), 4194304, 0, 1);
    struct {
        std::exception_ptr failure;
        std::int32_t exit_code;
        const char* entry;
    } const cases[] = {
        {std::make_exception_ptr(exceptions::error(0, "quiet failure")), -1,
         "L4 wsc: run [ksn::exceptions::error, code 0: quiet failure]"},
        {std::make_exception_ptr(exceptions::fatal(0, "quiet fatal")), -1,
         "L5 wsc: run [ksn::exceptions::fatal, code 0: quiet fatal]"},
        {std::make_exception_ptr(exceptions::error(5, "call not allowed")), 5,
         "L4 wsc: run [ksn::exceptions::error, code 5: call not allowed]"},
        {std::make_exception_ptr(exceptions::error(-1, "no code")), -1,
         "L4 wsc: run [ksn::exceptions::error, code -1: no code]"},
        {std::make_exception_ptr(std::runtime_error("standard")), 31,
         "L4 wsc: run [std::runtime_error, code -1: standard]"},
        {std::make_exception_ptr(42), 31, "L5 wsc: run [exception of an unknown type]"},
    };
    std::size_t expected_entries = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(exit_code_of_failure(c.failure), c.exit_code) << c.entry;
        const auto entries = wsc_test::log_entries(file);
        ASSERT_EQ(entries.size(), ++expected_entries) << "no entry for " << c.entry;
        EXPECT_EQ(entries.back(), c.entry);
    }
}

}  // namespace
}  // namespace ksn::entry
