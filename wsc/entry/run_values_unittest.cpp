// The process-wide values a run sets from the brand, and the runs of the second and third brand, in a
// process whose installation another module already stored.
#include "entry/run_values.h"

#include "branding/brand_store.h"
#include "framework/process_values.h"
#include "entry/run.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ksn::entry {
namespace {

using branding::Brand;

// Covers the two brands that have a GUID and both ways the lookup fails, since InvalidBrand and a
// brand without a GUID carry different messages.
TEST(RunValuesTest, InstanceGuidOfEachBrand) {
    EXPECT_STREQ(instance_guid_of(Brand::Orvik), L"{3c8e2f60-9a7d-4e15-8c4b-6d0f1e7a52b9}");
    EXPECT_STREQ(instance_guid_of(Brand::Zel), L"{E4A07B3D-6F19-42C8-9D5E-0B7C3A1F6E24}");
    // Pyx and the cast value 4 both reach the default branch of the switch, so they share one
    // message.
    const std::pair<Brand, const char*> failures[] = {
        {Brand::InvalidBrand, "InvalidBrand occured while resolving INSTANCE_GUID"},
        {Brand::Pyx, "An unknown brand occured while resolving INSTANCE_GUID"},
        {static_cast<Brand>(4), "An unknown brand occured while resolving INSTANCE_GUID"},
    };
    for (const auto& [brand, message] : failures) {
        try {
            instance_guid_of(brand);
            // ADD_FAILURE records the failure without leaving the test, so the remaining brands
            // are still checked.
            ADD_FAILURE() << "nothing raised for brand " << static_cast<unsigned>(brand);
        } catch (const exceptions::fatal& failure) {
            EXPECT_STREQ(failure.what(), message);
            // A fatal raised with a message alone reports -1 as its code.
            EXPECT_EQ(failure.code(), -1);
        }
    }
}

class StoredInstallationRunTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        data_folder_ =
            (std::filesystem::path(temp) / (L"wsc_run_" + std::to_wstring(GetCurrentProcessId()))).wstring();
    }
    // The run's log file stays open in this process.
    void TearDown() override { wsc_test::remove_tree(data_folder_); }
    void store(Brand brand, branding::Product product, const wchar_t* subkey) {
        branding::BrandInfo info = branding::MakeBrandInfo(brand);
        info.Product = product;
        info.Subkey = subkey;
        info.ProgramFolder = L"C:\\nowhere";
        info.DataFolder = data_folder_.c_str();
        branding::StoreBrandInfo(info, "ksn::branding::setupkit");
    }
    std::string log_text() const {
        std::ifstream file(std::filesystem::path(data_folder_) / L"log" / L"wsc.log", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::wstring data_folder_;
};

TEST_F(StoredInstallationRunTest, SecondBrandSetsItsValuesAndLogsIntoItsDataFolder) {
    store(Brand::Zel, branding::Product::Antivirus, L"SOFTWARE\\ZEL\\Antivirus");
    // The text names none of the modes svc, av, as and fw, so the run sets its values, opens the
    // log and returns 0 without dispatching anything.
    EXPECT_EQ(run(L"wsc_relay.exe /update"), 0);
    EXPECT_EQ(wsc::product_display_name, L"ZEL Antivirus");
    EXPECT_EQ(wsc::company_name, L"ZEL");
    EXPECT_EQ(wsc::wsc_registry_subkey, L"SOFTWARE\\ZEL\\Antivirus\\Wsc");
    EXPECT_EQ(wsc::instance_guid, L"{E4A07B3D-6F19-42C8-9D5E-0B7C3A1F6E24}");
    EXPECT_NE(log_text().find("L1 wsc: wsc started: 'wsc_relay.exe /update'"), std::string::npos)
        << log_text();
}

// The third brand gets its names, then fails for want of an instance GUID, before the log file is set.
TEST_F(StoredInstallationRunTest, ThirdBrandEndsTheRunWithMinusOne) {
    store(Brand::Pyx, branding::Product::PyxVpn, L"SOFTWARE\\Morlen\\Pyx Tunnel");
    // The fatal from instance_guid_of already carries -1, and a nonzero code passes through
    // exit_code unchanged. This is not the mapping of code 0 to -1.
    EXPECT_EQ(run(L"wsc_relay.exe /update"), -1);
    EXPECT_EQ(wsc::product_display_name, L"Pyx Tunnel");
    EXPECT_EQ(wsc::company_name, L"Morlen");
    EXPECT_EQ(wsc::wsc_registry_subkey, L"SOFTWARE\\Morlen\\Pyx Tunnel\\Wsc");
    EXPECT_EQ(wsc::instance_guid, L"");
    EXPECT_EQ(log_text(), "");
    // The log module kept the run's entries; given a file now, it writes them there.
    log::set_file(data_folder_ + L"\\log\\wsc.log", 4194304, 0, 1);
    EXPECT_NE(log_text().find("L5 wsc: run [ksn::exceptions::fatal, code -1: An unknown brand occured while "
                              "resolving INSTANCE_GUID]"),
              std::string::npos)
        << log_text();
}

}  // namespace
}  // namespace ksn::entry
