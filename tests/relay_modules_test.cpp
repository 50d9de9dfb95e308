// The modules of a relay run that reports to Security Center, read as its debugger sees them load
// (module_watch.exe, copied beside the relay, is its parent, as the product's services are): the process
// holds one C++ runtime, the program folder's, also for the stand-in Security Center's libraries from the
// system folder, and no module of the program folder is relocated.
#include "support/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::wstring program_folder = L"C:\\Program Files\\Orvik Software\\Orvik";

struct loaded_module {
    unsigned long base;
    unsigned long preferred_base;
    std::wstring path;
};

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring file_name(const std::wstring& path) {
    return lower(path.substr(path.find_last_of(L'\\') + 1));
}

std::wstring folder(const std::wstring& path) {
    return lower(path.substr(0, path.find_last_of(L'\\')));
}

class RelayModulesTest : public ::testing::Test {
protected:
    // One svc update through the installed relay, as the antivirus service asks for it.
    void SetUp() override {
        const std::wstring watch = program_folder + L"\\relay_modules_watch.exe";
        ASSERT_TRUE(CopyFileW((wsc_test::bin_folder() + L"module_watch.exe").c_str(), watch.c_str(), FALSE))
            << GetLastError();
        const auto result =
            wsc_test::run_process(watch, L"module_watch.exe \"" + program_folder +
                                             L"\\wsc_relay.exe\" \"wsc_relay.exe /svc /update " +
                                             L"/av_as /state:on /signatures:up_to_date\"");
        DeleteFileW(watch.c_str());
        output_ = result.output;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            unsigned long base = 0, preferred = 0;
            int consumed = 0;
            if (std::sscanf(line.c_str(), "module %lx %lx %n", &base, &preferred, &consumed) == 2 &&
                consumed) {
                const std::string path = line.substr(static_cast<std::size_t>(consumed));
                modules_.push_back({base, preferred, std::wstring(path.begin(), path.end())});  // ASCII paths
            }
            if (line.rfind("exit ", 0) == 0)
                exit_code_ = std::stoul(line.substr(5));
        }
        ASSERT_EQ(exit_code_, 0u) << output_;
    }

    std::vector<const loaded_module*> loaded(const std::wstring& name) const {
        std::vector<const loaded_module*> found;
        for (const auto& module : modules_) {
            if (file_name(module.path) == name)
                found.push_back(&module);
        }
        return found;
    }

    std::vector<loaded_module> modules_;
    unsigned long exit_code_ = ~0ul;
    std::string output_;
};

TEST_F(RelayModulesTest, OneRuntimeFromTheProgramFolder) {
    // The stand-in Security Center's server, which imports the runtime too, was loaded from the system
    // folder in this run.
    const auto server = loaded(L"wscisvif.dll");
    ASSERT_FALSE(server.empty()) << "no wscisvif.dll in the run\n" << output_;
    EXPECT_NE(folder(server.front()->path), lower(program_folder)) << server.front()->path;
    for (const wchar_t* runtime : {L"libstdc++-6.dll", L"libgcc_s_dw2-1.dll", L"libwinpthread-1.dll"}) {
        const auto found = loaded(runtime);
        ASSERT_EQ(found.size(), 1u) << runtime << "\n" << output_;
        EXPECT_EQ(folder(found.front()->path), lower(program_folder)) << found.front()->path;
    }
}

TEST_F(RelayModulesTest, NoModuleOfTheProgramFolderIsRelocated) {
    for (const wchar_t* product : {L"wsc_relay.exe", L"wsc.dll", L"log.dll", L"ksnProperty.dll",
                                   L"dll_loader.dll", L"libstdc++-6.dll"})
        EXPECT_FALSE(loaded(lower(product)).empty()) << "no " << product << " in the run\n" << output_;
    for (const auto& module : modules_) {
        if (folder(module.path) != lower(program_folder))
            continue;
        EXPECT_NE(module.preferred_base, 0ul) << module.path;
        EXPECT_EQ(module.base, module.preferred_base)
            << std::hex << module.path << " prefers 0x" << module.preferred_base << "\n"
            << output_;
    }
}

}  // namespace
