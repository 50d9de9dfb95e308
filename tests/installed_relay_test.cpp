// The service mode runs only in the installed relay: the program folder's wsc_relay.exe is that relay
// however its path is spelled (its short 8.3 form, other letter case), and a copy of it elsewhere is not,
// even in a folder the installation's ProgramFolder also matches. Runs in a prefix of its own: one case
// records the installation under its short name for a while.
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path program_folder = L"C:\\Program Files\\Orvik Software\\Orvik";
const fs::path installed_relay = program_folder / L"wsc_relay.exe";
const fs::path log_file = L"C:\\ProgramData\\Orvik Software\\Orvik\\log\\wsc.log";
constexpr const wchar_t* installation_key = L"SOFTWARE\\Orvik Software\\Orvik";

std::string narrow(const std::wstring& text) {
    return fs::path(text).string();
}

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::ifstream in(log_file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::wstring short_form(const fs::path& path) {
    wchar_t text[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), text, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH) << GetLastError();
    EXPECT_NE(std::wstring(text), path.wstring()) << "Wine made no short name";
    return text;
}

// The folders in lower case, the file name in upper case.
std::wstring other_case(const fs::path& path) {
    std::wstring folder = path.parent_path().wstring();
    for (wchar_t& c : folder)
        c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    std::wstring name = path.filename().wstring();
    for (wchar_t& c : name)
        c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
    return folder + L"\\" + name;
}

bool set_program_folder(const std::wstring& value) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, installation_key, L"ProgramFolder", REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The installation's ProgramFolder recorded in its short form for the life of the object.
class program_folder_recorded_short {
public:
    program_folder_recorded_short() { EXPECT_TRUE(set_program_folder(short_form(program_folder))); }
    ~program_folder_recorded_short() { EXPECT_TRUE(set_program_folder(program_folder.wstring())); }
    program_folder_recorded_short(const program_folder_recorded_short&) = delete;
    program_folder_recorded_short& operator=(const program_folder_recorded_short&) = delete;
};

// The program folder's files copied to a sibling folder that the installation's ProgramFolder also
// matches (it is compared as a plain prefix), so that the copy resolves the installation and only the
// installed-relay check tells it from the relay. Removed when the object goes.
class program_folder_copy {
public:
    program_folder_copy() : folder_(program_folder.wstring() + L" copy") {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const fs::directory_entry& entry : fs::directory_iterator(program_folder)) {
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), folder_ / entry.path().filename());
        }
    }
    ~program_folder_copy() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    program_folder_copy(const program_folder_copy&) = delete;
    program_folder_copy& operator=(const program_folder_copy&) = delete;

    fs::path relay() const { return folder_ / L"wsc_relay.exe"; }

private:
    fs::path folder_;
};

// Runs `image` in the service mode and gives the message of the error that ended its run, from the log.
// The test process is no parent the driver trusts, so a relay that passes the installed-relay check ends at
// the parent check: either way the run ends with 5 before anything reaches Security Center. (Wine reuses
// process ids across sessions: only what the run appended counts.)
std::string service_mode_refusal(const std::wstring& image) {
    const std::size_t earlier = log_lines().size();
    const auto result = wsc_test::run_process(image, L"\"" + image + L"\" /svc /update /av_as:on");
    EXPECT_EQ(result.exit_code, 5u) << narrow(image) << ": " << result.output;
    const std::vector<std::string> lines = log_lines();
    const std::string mark = " p" + std::to_string(result.process_id) + " t";
    const std::string run = "L4 wsc: run [ksn::exceptions::error, code 5: ";
    for (std::size_t i = lines.size() < earlier ? 0 : earlier; i < lines.size(); ++i) {
        const std::size_t at = lines[i].find(mark);
        const std::size_t message = lines[i].find(run);
        if (at != std::string::npos && message != std::string::npos)
            return lines[i].substr(message + run.size());
    }
    ADD_FAILURE() << "no entry of the run of " << narrow(image) << " (pid " << result.process_id << ")";
    return {};
}

TEST(InstalledRelayTest, AcceptedHoweverItsPathIsSpelledRefusedAsACopy) {
    const std::string accepted = "not trusted start, parent pid: " + std::to_string(GetCurrentProcessId());
    const program_folder_copy copy;
    struct relay_case {
        const char* name;
        std::wstring image;
        std::string expected;  // the beginning of the message
        bool short_installation;
    } const cases[] = {
        // Wine hands the relay its long path whatever it was started by; Windows keeps the short one.
        {"started by its short name", short_form(installed_relay), accepted, false},
        {"started by a path in other letter case", other_case(installed_relay), accepted, false},
        // The installation recorded under its short name: the two paths meet in their long forms.
        {"installation recorded by its short name", installed_relay.wstring(), accepted, true},
        {"a copy beside the program folder", copy.relay().wstring(),
         "not the installed relay: '" + narrow(copy.relay().wstring()) + "' (installed: '" +
             narrow(installed_relay.wstring()) + "')]",
         false},
    };
    for (const relay_case& c : cases) {
        std::optional<program_folder_recorded_short> recorded;
        if (c.short_installation)
            recorded.emplace();
        const std::string message = service_mode_refusal(c.image);
        EXPECT_EQ(message.substr(0, c.expected.size()), c.expected) << c.name << ": " << message;
    }
}

}  // namespace
