#pragma once
// A fixture for tests that report to the stand-in Security Center of their prefix from inside the test
// process: a reset Security Center, the run values set, the multithreaded apartment entered, and a log
// file of its own.

#include "standin.h"
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ksn::wsc {

inline constexpr const wchar_t* test_display_name = L"Orvik Test Antivirus";
inline constexpr const wchar_t* test_registry_subkey = L"SOFTWARE\\Orvik Software\\Orvik\\Wsc";

class ReportingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The Security Center calls the journal holds, "INTERFACE.METHOD(ARGUMENTS) = RESULT" each, without
    // the calls to wscapi and wscctl.
    static std::vector<std::string> calls();
    // Only the calls whose text starts with one of the methods named (such as "IWscASStatus.").
    static std::vector<std::string> calls_of(const std::string& start);
    // Runs wscctl and fails the test unless it exits 0.
    static std::string wscctl(const std::vector<std::wstring>& arguments);
    // Security Center's view of one provider (av, as, fw) from `wscctl status --json`: the provider's
    // object text, or empty when it is not registered.
    static std::string provider(const std::string& kind);
    // The registered-name value of an interface, or "<absent>".
    static std::wstring registered_name(const wchar_t* value_name);
    // How wscsvc runs now, as `wscctl service status` prints it.
    static std::string service_status();

    std::vector<std::string> entries() const;
    bool logged(const std::string& text) const { return wsc_test::log_contains(entries(), text); }

    // Set by a fixture whose cases make their calls from threads of their own: the test thread then
    // enters no apartment.
    bool enter_multithreaded_apartment_ = true;

private:
    wsc_test::temp_folder logs_{L"reporting_test"};
    bool com_ = false;
};

}  // namespace ksn::wsc
