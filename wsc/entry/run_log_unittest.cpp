// The exception that ends a run is logged at level 5 when fatal, 4 otherwise. The run points the log at
// the data folder's log\wsc.log: the brand stored for this process has the test's folder as its data folder.
#include "entry/run.h"

#include "branding/brand_info.h"
#include "branding/brand_store.h"
#include "support/log_file.h"

#include <gtest/gtest.h>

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
    // This test process does not lie in a folder the self-protection driver trusts.
    EXPECT_EQ(run(L"wsc_relay.exe /svc"), 5);
    const auto all_entries = wsc_test::log_entries(folder.path() / L"log" / L"wsc.log");
    // The crash guard is installed before the log folder exists (the run makes it when it points the
    // log there), and says so; the run's own entries follow in order.
    EXPECT_TRUE(wsc_test::log_contains(
        all_entries, "L4 crashguard: Dump path '" + folder.path().string() + "\\log' does not exist."));
    std::vector<std::string> entries;
    for (const auto& entry : all_entries)
        if (entry.rfind("L", 0) == 0 && entry.find(" wsc: ") != std::string::npos)
            entries.push_back(entry);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0], "L1 wsc: wsc started: 'wsc_relay.exe stray'");
    EXPECT_EQ(entries[1], "L5 wsc: run [ksn::exceptions::fatal, code 87: run: wsc_relay.exe stray]");
    EXPECT_EQ(entries[2], "L1 wsc: wsc started: 'wsc_relay.exe /svc'");
    EXPECT_EQ(entries.back().rfind(
                  "L4 wsc: run [ksn::exceptions::error, code 5: not trusted start, parent pid: ", 0),
              0u)
        << entries.back();
}

}  // namespace
}  // namespace ksn::entry
