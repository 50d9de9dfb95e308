// suitectl, the stand-ins' control tool: its output that tests and the demo read, the state it keeps
// across processes, and its answer to bad arguments.
#include "support/suite_standins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wsc_test::suitectl;
using wsc_test::suitectl_ok;

class SuitectlTest : public ::testing::Test {
protected:
    void SetUp() override { wsc_test::reset_standins(); }
};

TEST_F(SuitectlTest, StatusAfterReset) {
    EXPECT_EQ(suitectl_ok({L"status"}),
              "provider          state\n"
              "FileSystemShield  stopped (0)\n"
              "MailShield        running (1)\n"
              "WebShield         running (1)\n"
              "firewall  stopped\n");
    EXPECT_EQ(
        suitectl_ok({L"status", L"--json"}),
        "{\"providers\": [{\"name\": \"FileSystemShield\", \"state\": \"stopped\", \"value\": 0}, "
        "{\"name\": \"MailShield\", \"state\": \"running\", \"value\": 1}, "
        "{\"name\": \"WebShield\", \"state\": \"running\", \"value\": 1}], \"firewall\": \"stopped\"}\n");
    // An empty journal prints nothing as text but an empty array as JSON, so the JSON output still
    // parses.
    EXPECT_EQ(suitectl_ok({L"journal"}), "");
    EXPECT_EQ(suitectl_ok({L"journal", L"--json"}), "[]\n");
    EXPECT_EQ(suitectl_ok({L"script", L"show"}), "no scripts\n");
}

TEST_F(SuitectlTest, ScriptsAndStateLastAcrossProcesses) {
    // The given list replaces the default one: MailShield and WebShield are gone from the states
    // read below. Names keep the case they were typed in, state words come back in lower case
    // (Running as running), and a bare number such as 7 stays a number.
    suitectl_ok({L"script", L"providers", L"filesystemshield=paused", L"Other Shield=7", L"X=Running"});
    suitectl_ok({L"script", L"firewall", L"running"});
    // Function names match in another case and values may be hexadecimal: brelastart with 0x10 is
    // shown as BrelaStart answering 16.
    suitectl_ok({L"script", L"brelastart", L"0x10"});
    suitectl_ok({L"script", L"firewall.start", L"3"});
    suitectl_ok({L"script", L"BrelaGetProviderInfoList", L"null"});
    EXPECT_EQ(wsc_test::provider_states(), "filesystemshield paused, Other Shield 7, X running");
    EXPECT_EQ(wsc_test::firewall_state(), "running");
    EXPECT_EQ(suitectl_ok({L"script", L"show"}),
              "BrelaStart answers 16\nfirewall.start answers 3\n"
              "BrelaGetProviderInfoList answers 0 with a null list\n");

    // Clearing by name drops that one script, a null list included; "script clear" without a name
    // drops what is left, here firewall.start.
    suitectl_ok({L"script", L"BrelaStart", L"clear"});
    suitectl_ok({L"script", L"BrelaGetProviderInfoList", L"clear"});
    EXPECT_EQ(suitectl_ok({L"script", L"show"}), "firewall.start answers 3\n");
    suitectl_ok({L"script", L"clear"});
    EXPECT_EQ(suitectl_ok({L"script", L"show"}), "no scripts\n");
    // The state is not a script: it stays.
    EXPECT_EQ(wsc_test::firewall_state(), "running");
}

TEST_F(SuitectlTest, BadArgumentsPrintTheUsage) {
    // Whether null is a valid answer depends on the function: BrelaStop refuses it here, while
    // BrelaGetProviderInfoList takes it in the test above.
    const std::vector<std::vector<std::wstring>> bad = {
        {},
        {L"bogus"},
        {L"status", L"--xml"},
        {L"journal", L"--clear", L"--json"},
        {L"script"},
        {L"script", L"BrelaStart"},
        {L"script", L"BrelaStart", L"-1"},
        {L"script", L"BrelaStart", L"five"},
        {L"script", L"BrelaStop", L"null"},
        {L"script", L"Nothing", L"1"},
        {L"script", L"providers", L"NoState"},
        {L"script", L"providers", L"Shield=sleeping"},
        {L"script", L"firewall", L"maybe"},
        {L"reset", L"now"},
    };
    for (const auto& args : bad) {
        const auto result = suitectl(args);
        std::string shown;
        for (const auto& arg : args)
            shown += " " + std::string(arg.begin(), arg.end());
        EXPECT_EQ(result.exit_code, 2u) << shown;
        EXPECT_NE(result.output.find("usage: suitectl COMMAND"), std::string::npos) << shown;
    }
    // Nothing was changed by them.
    EXPECT_EQ(suitectl_ok({L"script", L"show"}), "no scripts\n");
    // Still the list that reset gives, so the two rejected providers rows stored nothing.
    EXPECT_EQ(wsc_test::provider_states(), "FileSystemShield stopped, MailShield running, WebShield running");
}

}  // namespace
