// The crash guard in a test process: installation, the writers and their refusals, the vectored handler
// on real throws, the filter protection. Every case is a process of its own (one module per process).
#include "crashguard/crash_guard_instance.h"
#include "crashguard/crash_guard_module.h"
#include "crashguard/crash_handler.h"
#include "crashguard/seh_frame.h"
#include "framework/exceptions.h"
#include "framework/log.h"
#include "hosts/foreign_throw.h"
#include "support/heap_hook.h"
#include "support/log_file.h"
#include "support/minidump.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>

namespace {

using ksn::crashguard::GetCrashGuardModule;
using testing::HasSubstr;

constexpr std::uint32_t handler_flags = 1021;
constexpr DWORD cpp_exception = 0xE06D7363;

class derived_fatal : public ksn::exceptions::fatal {
public:
    derived_fatal() : fatal("a derived fatal") {}
};

class CrashGuardTest : public testing::Test {
protected:
    CrashGuardTest()
        : folder_(L"crashguard"), dumps_(folder_.path() / L"dumps"), log_(folder_.path() / L"crash.log") {
        std::filesystem::create_directories(dumps_);
        ksn::log::set_file(log_.wstring(), 0, 0, 0);
    }

    std::vector<std::filesystem::path> dumps() const { return wsc_test::dump_files(dumps_); }
    std::vector<std::string> log() const { return wsc_test::log_entries(log_); }
    std::size_t log_count(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : log())
            count += entry.find(text) != std::string::npos;
        return count;
    }
    wsc_test::minidump read(const std::filesystem::path& file) const {
        std::string problem;
        const auto dump = wsc_test::read_minidump(file, &problem);
        EXPECT_TRUE(dump) << file << ": " << problem;
        return dump.value_or(wsc_test::minidump{});
    }
    // The folder of the test executable, where the build puts Vexdump32.exe.
    static std::wstring dumper_folder() { return wsc_test::bin_folder(); }
    std::wstring dump_folder() const { return dumps_.wstring(); }

    wsc_test::temp_folder folder_;
    std::filesystem::path dumps_;
    std::filesystem::path log_;
    std::shared_ptr<ksn::crashguard::ICrashGuardModule> guard_ = GetCrashGuardModule();
};

// Each a different place of raise, so each has its own context.
[[gnu::noinline]] void raise_fatal_1() {
    throw ksn::exceptions::fatal(1, "first");
}
[[gnu::noinline]] void raise_fatal_2() {
    throw ksn::exceptions::fatal(2, "second");
}
[[gnu::noinline]] void raise_fatal_3() {
    throw ksn::exceptions::fatal(3, "third");
}
[[gnu::noinline]] void raise_fatal_4() {
    throw ksn::exceptions::fatal(4, "fourth");
}

template <class F>
int caught(F raise) {
    try {
        raise();
    } catch (const ksn::exceptions::detail::base& failure) {
        return failure.code();
    } catch (const std::exception&) {
        return -2;
    }
    return 0;
}

TEST_F(CrashGuardTest, InstallIntoAMissingDirectoryThenAgain) {
    const std::wstring missing = dump_folder() + L"\\missing";
    EXPECT_EQ(guard_->Install(missing, handler_flags, 3), 3u);
    EXPECT_TRUE(guard_->IsInstalled());
    EXPECT_EQ(guard_->Install(dump_folder(), handler_flags, 3), 2u);
    EXPECT_EQ(log_count("L4 crashguard: Dump path '" + std::filesystem::path(missing).string() +
                        "' does not exist. Directory should be already created."),
              1u);
    EXPECT_EQ(log_count("L3 crashguard: Attempting to install crashguard twice, ignored."), 1u);
}

TEST_F(CrashGuardTest, WithoutDumperAFatalIsDumpedInProcess) {
    const wsc_test::temp_folder empty(L"crashguard_nodumper");
    EXPECT_EQ(guard_->Install(dump_folder(), empty.path().wstring(), handler_flags, 3), 1u);
    EXPECT_EQ(
        log_count("L1 crashguard: CrashGuard initialized successfully, only internal dumping available"), 1u);
    EXPECT_EQ(caught(raise_fatal_1), 1);
    ASSERT_EQ(dumps().size(), 1u);
    const auto dump = read(dumps()[0]);
    EXPECT_EQ(dump.exception_status, cpp_exception);
    EXPECT_EQ(dump.exception_thread_id, GetCurrentThreadId());
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    EXPECT_EQ(log_count("L5 crashguard: Minidump generation failed with error: 7"), 1u);
    EXPECT_THAT(log(), testing::Contains(HasSubstr("Failed to start process dumper at '")));
}

TEST_F(CrashGuardTest, AFatalIsDumpedByTheDumper) {
    EXPECT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(log_count("L1 crashguard: CrashGuard initialized successfully, external dumping enabled"), 1u);
    EXPECT_EQ(caught(raise_fatal_1), 1);
    ASSERT_EQ(dumps().size(), 1u);
    const auto dump = read(dumps()[0]);
    EXPECT_EQ(dump.exception_status, cpp_exception);
    EXPECT_EQ(dump.exception_thread_id, GetCurrentThreadId());
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandlerCause: VectoredExceptionHandler");
    // The first attempt's content flags; handle data since the process is no service.
    EXPECT_EQ(dump.flags & ~std::uint64_t{2}, 0xC1964u);
    EXPECT_TRUE(std::regex_match(dumps()[0].filename().string(), std::regex("unp[0-9]+\\.mdmp")))
        << dumps()[0].filename();
    EXPECT_EQ(log_count("L2 crashguard: Minidump created successfully. Exception code is: e06d7363"), 1u);
}

TEST_F(CrashGuardTest, TheBudgetAllowsThreeOfFourFatals) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(caught(raise_fatal_1), 1);
    EXPECT_EQ(caught(raise_fatal_2), 2);
    EXPECT_EQ(caught(raise_fatal_3), 3);
    EXPECT_EQ(caught(raise_fatal_4), 4);
    EXPECT_EQ(dumps().size(), 3u);
    EXPECT_EQ(log_count("L2 crashguard: CrashHandler dump limit reached."), 1u);
}

TEST_F(CrashGuardTest, OnlyAnExactFatalIsDumped) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(caught([] { throw ksn::exceptions::error(5, "an error"); }), 5);
    EXPECT_EQ(caught([] { throw derived_fatal(); }), -1);
    EXPECT_EQ(caught([] { throw std::runtime_error("standard"); }), -2);
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(caught(raise_fatal_1), 1);  // and the guard does dump a fatal here
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(CrashGuardTest, AFatalGoesOnToItsHandlerWithoutTheGuard) {
    // Not installed: the announcement is raised and continued all the same.
    EXPECT_EQ(caught(raise_fatal_1), 1);
    EXPECT_TRUE(dumps().empty());
}

// Raised as another runtime raises a C++ exception, continued by a frame of ours.
void raise_foreign(const char* type_name) {
    static std::optional<wsc_test::foreign_throw> raised;
    raised.emplace(type_name);
    ksn::crashguard::call_continuing(
        [](void*) { RaiseException(cpp_exception, 0, 4, raised->parameters); }, nullptr,
        [](const EXCEPTION_RECORD& record) { return record.ExceptionCode == cpp_exception; });
}

TEST_F(CrashGuardTest, ImageRelativeThrowRecordsAreRead) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    raise_foreign("class ksn::exceptions::error");
    raise_foreign("class ksn::exceptions::fatal_but_longer");
    EXPECT_TRUE(dumps().empty());
    raise_foreign("class ksn::exceptions::fatal");
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(read(dumps()[0]).exception_status, cpp_exception);
}

TEST_F(CrashGuardTest, TheFilterIsProtectedAndRestored) {
    auto* setter = reinterpret_cast<unsigned char*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetUnhandledExceptionFilter"));
    ASSERT_NE(setter, nullptr);
    unsigned char before[8];
    std::memcpy(before, setter, 8);
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    const unsigned char no_op[8] = {0x31, 0xC0, 0xC2, 0x04, 0x00, 0x90, 0x90, 0x90};
    EXPECT_EQ(std::memcmp(setter, no_op, 8), 0);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);
    EXPECT_TRUE(guard_->Uninstall());
    EXPECT_EQ(std::memcmp(setter, before, 8), 0);
    EXPECT_FALSE(guard_->Uninstall());
    EXPECT_EQ(log_count("L1 crashguard: CrashGuard global exception handler uninstalled"), 1u);
    // A second installation is allowed again after Uninstall.
    EXPECT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
}

TEST_F(CrashGuardTest, UninstallBeforeInstallLogsNothing) {
    EXPECT_FALSE(guard_->Uninstall());
    EXPECT_TRUE(log().empty());
}

struct comment_case {
    const char* name;
    std::wstring cause;
    std::wstring reaches_dump;
};

class CrashGuardCommentTest : public CrashGuardTest, public testing::WithParamInterface<comment_case> {};

TEST_P(CrashGuardCommentTest, TheDumperGetsTheCheckedComment) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"comment.mdmp", GetParam().cause.c_str(), nullptr), 0u);
    const auto dump = read(dumps_ / L"comment.mdmp");
    EXPECT_EQ(dump.comment, L"Dumped by CrashHandler" + GetParam().reaches_dump);
    EXPECT_FALSE(dump.has_exception);
}

const std::wstring manual = L"Cause: Manual dump - ";
const std::wstring at_limit(2048 - manual.size(), L'x');
const std::wstring over_limit(2049 - manual.size(), L'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashGuardCommentTest,
    testing::Values(comment_case{"Plain", L"C:\\a\\b\\", manual + L"C:\\a\\b\\"},
                    comment_case{"Quote", L"say \"hi\"",
                                 L"Comment contained illegal characters and was removed."},
                    comment_case{"AtLimit", at_limit, manual + at_limit},
                    comment_case{"OverLimit", over_limit, L"Comment exceeded maximum size and was removed."}),
    [](const testing::TestParamInfo<comment_case>& info) { return std::string(info.param.name); });

TEST_F(CrashGuardTest, ADumperDirectoryWithOrWithoutBackslash) {
    ASSERT_EQ(guard_->Install(dump_folder(), handler_flags, 3), 0u);
    std::wstring folder = dumper_folder();
    ASSERT_EQ(folder.back(), L'\\');
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"with.mdmp", nullptr, folder.c_str()), 0u);
    folder.pop_back();
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"without.mdmp", nullptr, folder.c_str()), 0u);
    EXPECT_EQ(read(dumps_ / L"with.mdmp").comment, L"Dumped by CrashHandlerCause: Manual dump");
    EXPECT_EQ(read(dumps_ / L"without.mdmp").comment, L"Dumped by CrashHandlerCause: Manual dump");
}

TEST_F(CrashGuardTest, ASubscriberAskingForASecondDumpIsRefused) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    std::vector<std::uint32_t> inner;
    auto subscription = guard_->ConnectDumpWritten(
        [&] { inner.push_back(guard_->WriteDump(nullptr, L"inner.mdmp", nullptr)); });
    int fatal_calls = 0;
    auto fatal_subscription = guard_->ConnectFatalDumpWritten([&] { ++fatal_calls; });
    EXPECT_EQ(guard_->WriteDump(nullptr, L"outer.mdmp", nullptr), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"outer2.mdmp", nullptr, nullptr), 0u);
    EXPECT_EQ(inner, (std::vector<std::uint32_t>{8, 8}));
    EXPECT_EQ(fatal_calls, 0);  // no unhandled crash
    EXPECT_EQ(
        log_count("L4 crashguard: Attempted to WriteDump while another operation is already in progress"),
        2u);
    subscription.reset();
    EXPECT_EQ(guard_->WriteDump(nullptr, L"after.mdmp", nullptr), 0u);
    EXPECT_EQ(inner.size(), 2u);  // the subscription ended with its object
    EXPECT_EQ(dumps().size(), 3u);
}

TEST_F(CrashGuardTest, AStructuredExceptionDuringTheDumpIsCaught) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    // A subscriber that faults runs inside the dump of a fatal.
    auto subscription = guard_->ConnectDumpWritten([] {
        volatile std::uintptr_t zero = 0;
        *reinterpret_cast<volatile char*>(zero) = 0;
    });
    EXPECT_EQ(caught(raise_fatal_1), 1);  // the C++ exception still reaches its handler
    EXPECT_EQ(log_count("L5 crashguard: Failed to write minidump, SEH exception encountered"), 1u);
    subscription.reset();
    // The writers were given back: a further dump is neither refused nor blocked.
    EXPECT_EQ(guard_->WriteDump(nullptr, L"after.mdmp", nullptr), 0u);
    EXPECT_EQ(caught(raise_fatal_2), 2);
    EXPECT_EQ(log_count("Minidump created successfully"), 1u);
}

TEST_F(CrashGuardTest, ADumperThatCannotStart) {
    const wsc_test::temp_folder broken(L"crashguard_broken");
    std::ofstream(broken.path() / L"Vexdump32.exe") << "not a program";
    ASSERT_EQ(guard_->Install(dump_folder(), broken.path().wstring(), handler_flags, 3), 0u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"a.mdmp", nullptr, nullptr), 7u);
    EXPECT_THAT(log(), testing::Contains(HasSubstr("L4 crashguard: Failed to start process dumper at '" +
                                                   (broken.path() / L"Vexdump32.exe").string() +
                                                   "' due to error: ")));
    EXPECT_EQ(guard_->WriteDump(nullptr, L"b.mdmp", nullptr), 0u);
    EXPECT_EQ(dumps().size(), 1u);
}

struct misbehaving_case {
    const char* name;
    const wchar_t* how;
    std::uint32_t result;
};

// A dumper that hangs is ended after the handler's time limit; one that dies gives its exit code. Either
// way the writers are free again and nothing is left on disk.
class CrashGuardDumperTest : public CrashGuardTest, public testing::WithParamInterface<misbehaving_case> {
protected:
    CrashGuardDumperTest() : fake_(L"crashguard_fake") {
        CopyFileW((dumper_folder() + L"fake_dumper.exe").c_str(), (fake_.path() / L"Vexdump32.exe").c_str(),
                  FALSE);
        SetEnvironmentVariableW(L"FAKE_DUMPER", GetParam().how);
    }
    ~CrashGuardDumperTest() override { SetEnvironmentVariableW(L"FAKE_DUMPER", nullptr); }
    wsc_test::temp_folder fake_;
};

TEST_P(CrashGuardDumperTest, TheWaitEndsAndTheWritersAreFree) {
    ASSERT_EQ(guard_->Install(dump_folder(), fake_.path().wstring(), handler_flags, 3), 0u);
    ksn::crashguard::existing_crash_handler()->set_dumper_timeout(3000);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"fake.mdmp", nullptr, nullptr), GetParam().result);
    EXPECT_LT(GetTickCount64() - start, 20000u);
    EXPECT_TRUE(dumps().empty());
    // A fatal now falls back to the in-process writer after the dumper's failure.
    EXPECT_EQ(caught(raise_fatal_1), 1);
    EXPECT_EQ(log_count("L5 crashguard: Minidump generation failed with error: " +
                        std::to_string(static_cast<int>(GetParam().result))),
              1u);
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(read(dumps()[0]).exception_status, cpp_exception);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashGuardDumperTest,
                         testing::Values(misbehaving_case{"Hangs", L"hang", 11},
                                         misbehaving_case{"Crashes", L"crash", 0xC0000005},
                                         misbehaving_case{"FailsWith24", L"exit:24", 24}),
                         [](const testing::TestParamInfo<misbehaving_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CrashGuardTest, NoDumperPathSetGives4AndWriteDumpStillWorks) {
    guard_->SetDumpDirectory(dump_folder());
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"a.mdmp", nullptr, nullptr), 4u);
    EXPECT_EQ(log_count("L4 crashguard: Process dumper filename was not set"), 1u);
    EXPECT_EQ(guard_->WriteDump(nullptr, L"b.mdmp", nullptr), 0u);
    EXPECT_EQ(dumps().size(), 1u);
}

TEST_F(CrashGuardTest, PathsThatDoNotFitAreRefused) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    const std::wstring long_name(300, L'n');
    EXPECT_EQ(guard_->WriteDump(nullptr, long_name.c_str(), nullptr), 9u);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, long_name.c_str(), nullptr, nullptr), 9u);
    const std::wstring long_folder = L"C:\\" + std::wstring(250, L'd');
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"a.mdmp", nullptr, long_folder.c_str()), 10u);
    guard_->SetDumpDirectory(L"C:\\" + std::wstring(258, L'd'));
    EXPECT_EQ(guard_->WriteDump(nullptr, nullptr, nullptr), 9u);
    EXPECT_EQ(log_count("L4 crashguard: Dump path does not fit in 260 characters, dump refused"), 3u);
    EXPECT_EQ(log_count("L4 crashguard: Dumper path does not fit in 260 characters, dump refused"), 1u);
    // Refusals leave the writers free.
    guard_->SetDumpDirectory(dump_folder());
    EXPECT_EQ(guard_->WriteDump(nullptr, L"a.mdmp", nullptr), 0u);
}

TEST_F(CrashGuardTest, FullMemoryRule) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    guard_->SetFullDumpFraction(1);
    EXPECT_EQ(guard_->WriteDumpExternal(nullptr, L"full.mdmp", nullptr, nullptr), 0u);
    EXPECT_EQ(guard_->SetFullDumpFraction(0), 1);
    EXPECT_EQ(guard_->WriteDump(nullptr, L"small.mdmp", nullptr), 0u);
    EXPECT_EQ(read(dumps_ / L"full.mdmp").flags, 0xC1966u);
    EXPECT_EQ(read(dumps_ / L"small.mdmp").flags, 0xC1964u);
}

TEST_F(CrashGuardTest, TheWritersAllocateNothingForPathsAndCommandLine) {
    ASSERT_EQ(guard_->Install(dump_folder(), dumper_folder(), handler_flags, 3), 0u);
    auto* handler = ksn::crashguard::existing_crash_handler();
    ASSERT_NE(handler, nullptr);
    wsc_test::allocation_counter counter;
    ASSERT_GT(counter.patched(), 0u);
    counter.start();
    const std::wstring control(100, L'c');  // the hook sees an allocation of ours
    counter.stop();
    ASSERT_GE(counter.count(), 1u);

    counter.start();
    const auto external = handler->WriteDumpExternal(nullptr, nullptr, L"Cause: measured", nullptr);
    counter.stop();
    EXPECT_EQ(external, 0u);
    EXPECT_EQ(counter.count(), 0u);

    counter.start();
    const auto in_process = handler->WriteDump(nullptr, nullptr, L"Cause: measured");
    counter.stop();
    EXPECT_EQ(in_process, 0u);
    EXPECT_LE(counter.count(), 1u);  // the comment text, and nothing else
    EXPECT_EQ(dumps().size(), 2u);
}

}  // namespace
