// The product update as the AV action handler runs it, from a host in the program folder, against the
// setup stand-ins: its output, the setup journal and the log.
#include "support/log_file.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

const fs::path program_folder = L"C:\\Program Files\\Orvik Software\\Orvik";
// Built from program_folder, so it has to stay below it: objects at namespace scope are
// initialised in the order of their definition.
const fs::path setup_ini = program_folder / "setup" / "setup.ini";
const fs::path log_file = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";

// Returns the output only and drops the exit code, so a refused command shows just in its text.
// SetupctlTest starts the program itself to check the codes.
std::string setupctl(const std::wstring& arguments) {
    return wsc_test::run_process(L"C:\\windows\\system32\\setupctl.exe", L"setupctl " + arguments).output;
}

class SetupUpdateTest : public testing::Test {
protected:
    // The host has to run from the program folder, so it is copied there, replacing an older copy.
    // The tests delete or overwrite setup.ini, so its content is kept in saved_ for TearDown.
    void SetUp() override {
        ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"setup_host.exe").c_str(),
                              (program_folder / "setup_host.exe").c_str(), FALSE));
        // Binary mode here and in TearDown keeps the line ends as they are, so the file is
        // restored byte for byte.
        std::ifstream in(setup_ini, std::ios::binary);
        saved_ = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        setupctl(L"reset");
        // A log that does not exist is no error here, but one that cannot be deleted throws and
        // fails the test, so old entries never mix with new ones.
        fs::remove(log_file);
    }
    void TearDown() override {
        // Also creates the file again when a test has removed it. The reset after it keeps a
        // scripted exit code, such as the 1603 of FailingFirstRun, from reaching the next test.
        std::ofstream(setup_ini, std::ios::binary | std::ios::trunc) << saved_;
        setupctl(L"reset");
    }
    wsc_test::process_result run_host() {
        return wsc_test::run_process((program_folder / "setup_host.exe").wstring(), L"setup_host.exe");
    }
    std::string saved_;
};

// Setup runs of the journal: copy, operation and exit code, one a line.
std::string setup_runs(const std::string& journal) {
    // Captures the copy, the operation, wait, the exit code and the companions. Entries of other
    // programs, such as sbr, do not match and are skipped. The expression is static because
    // compiling it is costly.
    static const std::regex run(R"(\S+ \d+ setupkit (\S+) (\S+) wait=(\S+) exit=(\d+) companions=(\S+) )");
    std::string result;
    for (auto it = std::sregex_iterator(journal.begin(), journal.end(), run); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        // Of the companions only their presence is kept: "-" becomes "alone" and anything else
        // "with companion". An entry with "New update_setup wait=yes exit=0 companions=-" gives
        // "New update_setup wait=yes exit=0 alone".
        result += m[1].str() + " " + m[2].str() + " wait=" + m[3].str() + " exit=" + m[4].str() +
                  (m[5].str() == "-" ? " alone" : " with companion") + "\n";
    }
    return result;
}

TEST_F(SetupUpdateTest, UpdateRunsBothSetupsWithTheCompanion) {
    const wsc_test::process_result result = run_host();
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    EXPECT_EQ(result.output, "run_setup_update: true, exit code 0\r\n");
    const std::string journal = setupctl(L"journal");
    // The order counts: the copy named setup updates the setup first, then the copy named New
    // updates the program.
    EXPECT_EQ(setup_runs(journal),
              "setup update_setup wait=yes exit=0 with companion\n"
              "New update_vps_and_program wait=yes exit=0 with companion\n")
        << journal;
    EXPECT_THAT(journal, testing::HasSubstr(" sbr setup launcher="));
    // Each run had a companion, and none may outlive the update.
    EXPECT_THAT(setupctl(L"status"), testing::HasSubstr("companions running: none"));
    const auto entries = wsc_test::log_entries(log_file);
    EXPECT_TRUE(wsc_test::log_contains(entries, "L1 wsc: setup update: update_setup ended with 0"));
    EXPECT_TRUE(wsc_test::log_contains(entries, "L1 wsc: setup update: update_vps_and_program ended with 0"));
}

TEST_F(SetupUpdateTest, MissingSetupIniIsWrittenFirst) {
    fs::remove(setup_ini);
    const wsc_test::process_result result = run_host();
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    // One run comes before the usual two. It has no operation, shown as "-", is not waited for and
    // has no companion.
    EXPECT_EQ(setup_runs(setupctl(L"journal")),
              "setup - wait=no exit=0 alone\n"
              "setup update_setup wait=yes exit=0 with companion\n"
              "New update_vps_and_program wait=yes exit=0 with companion\n");
    EXPECT_TRUE(fs::exists(setup_ini));
}

TEST_F(SetupUpdateTest, MalformedPartIsAFailedRunWithALogEntry) {
    // The second field of the setup part is empty, so there are no digits to convert and
    // std::stoul throws.
    std::ofstream(setup_ini, std::ios::binary | std::ios::trunc)
        << "[Common]\r\nEdition=1\r\n[product.parts.current]\r\nsetup=Setup,,1734500000\r\n";
    const wsc_test::process_result result = run_host();
    EXPECT_EQ(result.exit_code, 3u) << result.output;
    EXPECT_THAT(result.output, testing::HasSubstr("invalid_argument: invalid stoul argument"));
    // An empty journal shows that the error came before any setup was started.
    EXPECT_EQ(setupctl(L"journal"), "");
    const auto entries = wsc_test::log_entries(log_file);
    EXPECT_TRUE(wsc_test::log_contains(entries, "setup update failed")) << testing::PrintToString(entries);
    EXPECT_TRUE(wsc_test::log_contains(entries, "invalid stoul argument")) << testing::PrintToString(entries);
}

// The main configuration file only chooses the companion's language: broken UTF-8 there gives the user's
// default language, says so in the log, and both setups run.
TEST_F(SetupUpdateTest, ConfigurationFileThatCannotBeDecoded) {
    // The fixture restores only setup.ini, so this test saves the configuration file and puts it
    // back itself, right after the run and before any check.
    const fs::path config = L"C:\\ProgramData\\Orvik Software\\Orvik\\orvik5.ini";
    std::ifstream in(config, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    // C0 AF is an overlong encoding of "/", which UTF-8 forbids, so a strict conversion has to
    // reject it.
    std::ofstream(config, std::ios::binary | std::ios::trunc) << "[Languages]\r\nEngine=\xC0\xAF\r\n";
    const wsc_test::process_result result = run_host();
    std::ofstream(config, std::ios::binary | std::ios::trunc) << saved;
    EXPECT_EQ(result.output, "run_setup_update: true, exit code 0\r\n") << result.exit_code;
    EXPECT_EQ(setup_runs(setupctl(L"journal")),
              "setup update_setup wait=yes exit=0 with companion\n"
              "New update_vps_and_program wait=yes exit=0 with companion\n");
    const auto entries = wsc_test::log_entries(log_file);
    const std::string entry = "L3 wsc: setup update: the configuration file could not be read";
    // Exactly one entry, although two setups run with a companion: the warning must not be
    // repeated for each run.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [&](const std::string& e) { return e.find(entry) != std::string::npos; }),
              1)
        << testing::PrintToString(entries);
    EXPECT_TRUE(wsc_test::log_contains(entries, "to_wide<char>::MultiByteToWideChar"))
        << testing::PrintToString(entries);
}

TEST_F(SetupUpdateTest, FailingFirstRun) {
    setupctl(L"script update_setup exit 1603");
    const wsc_test::process_result result = run_host();
    // The host still exits with 0, because the update itself was carried out. The setup's own exit
    // code appears only in the output.
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.output, "run_setup_update: true, exit code 1603\r\n");
    // Only one line: after a first run that fails, the second setup is not started.
    EXPECT_EQ(setup_runs(setupctl(L"journal")), "setup update_setup wait=yes exit=1603 with companion\n");
}

}  // namespace

namespace {

struct setupctl_case {
    const wchar_t* arguments;
    DWORD exit_code;
    // Matched as a substring, so a row can leave out the parts of a message it does not test.
    const char* output;  // a part of the output
};

TEST(SetupctlTest, CommandsAndBadArguments) {
    // The order of the rows matters, as they share the scripts kept between commands. The first
    // "script show" proves that none of the refused commands left a script. The exit code and the
    // duration are then set by separate commands, and the second "script show" expects both in one
    // line. 0x643 is 1603, and 4294967296 is one more than a DWORD can hold.
    const setupctl_case cases[] = {
        {L"reset", 0, "reset\n"},
        {L"", 2, "setupctl: a command is missing"},
        {L"bogus", 2, "setupctl: unknown command 'bogus'"},
        {L"journal --json --clear", 2, "do not go together"},
        {L"journal --all", 2, "usage: setupctl COMMAND"},
        {L"script update_setup exit abc", 2, "'abc' is not a exit code"},
        {L"script update_setup exit -1", 2, "'-1' is not a exit code"},
        {L"script update_setup exit 4294967296", 2, "is not a exit code"},
        {L"script update_setup wait 5", 2, "expected OPERATION exit CODE"},
        {L"script a\\b exit 1", 2, "is not an operation"},
        {L"script show", 0, "no scripts: every operation exits with 0 at once\n"},
        {L"script update_setup exit 0x643", 0, "update_setup exits with 1603\n"},
        {L"script update_setup duration 300", 0, "update_setup takes 300 ms\n"},
        {L"script show", 0, "operation     exit  duration_ms\nupdate_setup  1603  300\n"},
        {L"status", 0, "setup runs: 0\ncompanion starts: 0\ncompanions running: none\n"},
        {L"journal --json", 0, "[]\n"},
    };
    for (const setupctl_case& c : cases) {
        const wsc_test::process_result result = wsc_test::run_process(
            L"C:\\windows\\system32\\setupctl.exe", std::wstring(L"setupctl ") + c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code)
            << testing::PrintToString(std::wstring(c.arguments)) << result.output;
        EXPECT_THAT(result.output, testing::HasSubstr(c.output))
            << testing::PrintToString(std::wstring(c.arguments));
    }

    // The scripted operation as setupkit.exe answers it, and its journal entry. Its duration is measured
    // inside the process, where Wine's process start does not count: from the setup.ini it writes before
    // taking its time (so the file goes first) to the time of its journal entry, written after.
    std::ifstream in(setup_ini, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    fs::remove(setup_ini);
    const wsc_test::process_result run = wsc_test::run_process(
        (program_folder / "setup" / "setupkit.exe").wstring(), L"setupkit.exe /setupop:update_setup /wait");
    WIN32_FILE_ATTRIBUTE_DATA written{};
    // The time has to be read before the next line restores the file, which changes its last write
    // time. Restoring comes before the ASSERT, so that a failure does not leave the folder without
    // a setup.ini.
    const bool ini_written = GetFileAttributesExW(setup_ini.c_str(), GetFileExInfoStandard, &written);
    std::ofstream(setup_ini, std::ios::binary | std::ios::trunc) << saved;
    EXPECT_EQ(run.exit_code, 1603u);
    ASSERT_TRUE(ini_written) << "setupkit.exe wrote no setup.ini";
    std::smatch time;
    const std::string journal = setupctl(L"journal");
    // The rows above end with an empty journal, so the first match is the run just made.
    ASSERT_TRUE(std::regex_search(
        journal, time, std::regex(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z \d+ setupkit )")))
        << journal;
    SYSTEMTIME journaled{};
    // Leaves out wDayOfWeek, which lies between month and day in the structure;
    // SystemTimeToFileTime ignores it. The order is that of the groups in the expression, and
    // group 0 is the whole match, hence the i + 1 below.
    WORD* const parts[] = {&journaled.wYear,   &journaled.wMonth,  &journaled.wDay,         &journaled.wHour,
                           &journaled.wMinute, &journaled.wSecond, &journaled.wMilliseconds};
    for (std::size_t i = 0; i < std::size(parts); ++i)
        *parts[i] = static_cast<WORD>(std::stoi(time[i + 1]));
    FILETIME journaled_at{};
    // The Z in the journal means UTC and file times are UTC as well, so neither side needs a zone
    // conversion.
    ASSERT_TRUE(SystemTimeToFileTime(&journaled, &journaled_at));
    // Joins the two halves into one count of 100 ns units, so that times can be subtracted.
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // 10000 units make a millisecond, so 3000000 come out as 300. The limit lies 5 ms lower
    // because the journal's time has only whole milliseconds.
    EXPECT_GE((ticks(journaled_at) - ticks(written.ftLastWriteTime)) / 10000, 295)
        << "the 300 ms were not taken";
    // Started directly by the test and not by the update, so the list of companions is empty.
    EXPECT_THAT(setupctl(L"journal --json"),
                testing::ContainsRegex(
                    "\"program\": \"setupkit\", \"copy\": \"setup\", \"operation\": "
                    "\"update_setup\", \"wait\": true, \"exit_code\": 1603, \"companions\": \\[\\], "
                    "\"command_line\": \"setupkit.exe /setupop:update_setup /wait\""));
    EXPECT_EQ(setupctl(L"script update_setup clear"), "script of update_setup cleared\n");
    // This test has no fixture to clean up after it, so it resets the journal and the scripts
    // itself.
    setupctl(L"reset");
}

}  // namespace
