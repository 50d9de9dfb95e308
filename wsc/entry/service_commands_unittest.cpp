/*
 * Checks how service commands become operations, without touching Security Center. A recording
 * implementation of service_operations keeps each call as a text, and the parameterized tests
 * compare the whole list with the expected one. One suite covers commands that are carried out,
 * another those refused with fatal 160 before any call, and a last test covers an error raised by
 * an operation itself.
 */
#include "entry/service_commands.h"

#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace ksn::wsc {
namespace {

// Records the operations a command asks for, in order, as short texts.
class recording_operations : public service_operations {
public:
    // Kept in call order, so comparing the vectors checks the sequence as well as the arguments.
    std::vector<std::string> calls;

    void register_av_as() override { calls.push_back("register_av_as"); }
    void unregister_av_as() override { calls.push_back("unregister_av_as"); }
    // The numbers stand in parameter order: state, signatures, scan, settings, protection. In the
    // cases below, on, off and snoozed show as 0, 1 and 2, and out_of_date and up_to_date as 0 and
    // 1.
    void update_av_as(prod_state state, signature_status signatures, std::uint32_t scan,
                      std::uint32_t settings, std::uint32_t protection) override {
        calls.push_back("update_av_as " + std::to_string(static_cast<int>(state)) + " " +
                        std::to_string(static_cast<int>(signatures)) + " " + std::to_string(scan) + " " +
                        std::to_string(settings) + " " + std::to_string(protection));
    }
    void register_firewall() override { calls.push_back("register_firewall"); }
    void unregister_firewall() override { calls.push_back("unregister_firewall"); }
    // Records the state as a number too, so a change to the order of the enumerators would show up
    // as failing cases.
    void update_firewall(prod_state state) override {
        calls.push_back("update_firewall " + std::to_string(static_cast<int>(state)));
    }
    void make_default_request() override { calls.push_back("make_default"); }
    void update_settings_substatus(std::uint32_t value) override {
        calls.push_back("settings_substatus " + std::to_string(value));
    }
    void update_protection_substatus(std::uint32_t value) override {
        calls.push_back("protection_substatus " + std::to_string(value));
    }
};

// One accepted command: the options that follow `/svc` and the calls expected from them. An empty
// list means that the command succeeds without reporting anything.
struct command_case {
    const char* name;
    const wchar_t* options;
    std::vector<std::string> calls;
    // GoogleTest finds PrintTo by argument-dependent lookup and then prints the case's name
    // instead of the raw bytes of the struct.
    friend void PrintTo(const command_case& c, std::ostream* os) { *os << c.name; }
};

class ServiceCommandTest : public ::testing::TestWithParam<command_case> {};

// An exception would also fail the test, so the cases with an empty list prove both that nothing
// was called and that nothing was raised.
TEST_P(ServiceCommandTest, CallsTheOperationsInOrder) {
    recording_operations operations;
    process_service_command(command_line(std::wstring(L"wsc_relay.exe /svc ") + GetParam().options),
                            operations);
    EXPECT_EQ(operations.calls, GetParam().calls);
}

// In "update_av_as 1 0 1 1 1", off gives 1, out_of_date gives 0 and the three absent substatus
// options give 1 each. In "update_av_as 0 1 3 1 2", scan is 3, settings falls back to 1 and
// protection is 2, although `/prot_sub` comes before `/scan_sub` in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceCommandTest,
    ::testing::Values(
        command_case{"RegisterBoth", L"/register /firewall /av_as", {"register_av_as", "register_firewall"}},
        command_case{
            "UnregisterBoth", L"/unregister /av_as /firewall", {"unregister_av_as", "unregister_firewall"}},
        command_case{"UpdateWinsOverRegister",
                     L"/register /update /av_as /state:off /signatures:out_of_date",
                     {"update_av_as 1 0 1 1 1"}},
        command_case{"UpdateFirewallReadsOnlyState",
                     L"/update /firewall /state:off /signatures:bad /scan_sub:x",
                     {"update_firewall 1"}},
        command_case{"UpdateSubstatusOptions",
                     L"/update /av_as /state:on /signatures:up_to_date /prot_sub:2 /scan_sub:3",
                     {"update_av_as 0 1 3 1 2"}},
        command_case{"UpdateBothReportsAvFirst",
                     L"/update /firewall /av_as /state:snoozed /signatures:up_to_date",
                     {"update_av_as 2 1 1 1 1", "update_firewall 2"}},
        command_case{"MakeDefaultIgnoresFirewall", L"/make_default /av_as /firewall", {"make_default"}},
        command_case{"SettingsSubstatus", L"/update_settings_subs /av_as /state:2", {"settings_substatus 2"}},
        command_case{"ProtectionSubstatus",
                     L"/update_protection_subs /av_as /firewall /state:3",
                     {"protection_substatus 3"}},
        command_case{"SettingsSubstatusWithoutStateDoesNothing", L"/update_settings_subs /av_as", {}},
        command_case{"ProtectionSubstatusWithoutStateDoesNothing", L"/update_protection_subs /av_as", {}},
        command_case{"OptionsInAnyCase", L"/UPDATE /Firewall /STATE:on", {"update_firewall 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused command with the complete message expected, since the test compares the whole text
// and not a part of it.
struct refused_case {
    const char* name;
    const wchar_t* options;
    const char* message;
    friend void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }
};

// A fixture of its own is needed because its parameter type differs from that of the accepted
// commands.
class RefusedServiceCommandTest : public ::testing::TestWithParam<refused_case> {};

TEST_P(RefusedServiceCommandTest, RaisesFatal160BeforeAnyReport) {
    recording_operations operations;
    try {
        process_service_command(command_line(std::wstring(L"x /svc ") + GetParam().options), operations);
        // Reached only when the command was accepted. The failure is recorded and the check for
        // calls below still runs.
        ADD_FAILURE() << "no error";
    } catch (const exceptions::fatal& failure) {
        EXPECT_EQ(failure.code(), 160);
        EXPECT_STREQ(failure.what(), GetParam().message);
    }
    // Checked after the handler, so a command that reported something first and raised afterwards
    // would fail here.
    EXPECT_TRUE(operations.calls.empty());
}

// An option that is missing reads as an empty text, hence the messages that end in a space.
// MissingBoth names the signature status because that is converted before the state. BadState
// shows that values are matched by case, `ON` being refused, although option names are accepted in
// any case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedServiceCommandTest,
    ::testing::Values(
        refused_case{"NoAction", L"/av_as", "bad action"},
        refused_case{"NoProduct", L"/update", "no product specified"},
        refused_case{"NoActionAndNoProduct", L"", "bad action"},
        refused_case{"MissingSignatures", L"/update /av_as /state:on", "to_signature_status "},
        refused_case{"MissingBoth", L"/update /av_as", "to_signature_status "},
        refused_case{"BadState", L"/update /av_as /state:ON /signatures:up_to_date", "to_prod_state ON"},
        refused_case{"FirewallWithoutState", L"/update /firewall", "to_prod_state "},
        refused_case{"MakeDefaultFirewall", L"/make_default /firewall",
                     "make_default is available only for av_as product!"},
        refused_case{"SettingsSubstatusFirewall", L"/update_settings_subs /firewall /state:1",
                     "UPDATE_SETTING_SUBSTATUS is available only for av_as product!"},
        refused_case{"ProtectionSubstatusFirewall", L"/update_protection_subs /firewall /state:1",
                     "UPDATE_PROTECTION_SUBSTATUS is available only for av_as product!"}),
    [](const auto& info) { return std::string(info.param.name); });

// An error from an operation has to reach the caller with its own type and code, not turned into a
// fatal 160.
TEST(ServiceCommandFailureTest, OperationErrorsPassUnchanged) {
    // Overrides the firewall update alone, so the av_as update that comes before it is still
    // recorded by the base class.
    struct failing_firewall : recording_operations {
        void update_firewall(prod_state) override {
            throw exceptions::error(0x80004005, "WSC UpdateStatus: FW");
        }
    } operations;
    try {
        process_service_command(
            command_line(L"x /svc /update /firewall /av_as /state:on /signatures:up_to_date"), operations);
        FAIL();
    } catch (const exceptions::error& failure) {
        // The code has its top bit set and would be negative as a signed 32-bit number, so both
        // sides are compared as unsigned.
        EXPECT_EQ(static_cast<std::uint32_t>(failure.code()), 0x80004005u);
    }
    // The av_as report stays in the list: it was made before the firewall call raised, and nothing
    // takes it back.
    EXPECT_EQ(operations.calls, std::vector<std::string>{"update_av_as 0 1 1 1 1"});
}

}  // namespace
}  // namespace ksn::wsc
