#include "security_costs.h"

#include "bench_timing.h"
#include "branding/installed_relay.h"
#include "crashguard/dump_security.h"
#include "entry/log_folder.h"
#include "ksn/sysutil/folder_chain.h"
#include "ksn/sysutil/folder_security.h"
#include "ksn/sysutil/scoped_handle.h"
#include "sysutil/account_checks.h"

#include <windows.h>

#include <stdexcept>

namespace bench {

namespace {

constexpr int repetitions = 31;

double median_of_calls(const std::function<void()>& call) {
    call();  // the first one may load a library or fill a cache: a run pays that once
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        times.push_back(milliseconds(call));
    return median(times);
}

}  // namespace

std::vector<security_cost> measure_security_costs() {
    const std::wstring log_folder = ksn::entry::log_folder();
    if (log_folder.empty())
        throw std::runtime_error("no log folder");
    // This program stands in the program folder for the relay, so the check passes here as it does there.
    ksn::branding::SetInstalledRelayName(L"reporting_bench.exe");
    std::vector<security_cost> costs;
    // Choosing the log folder (entry/log_folder.cpp): the process token asked once, the answer kept for
    // the log's choice after the run's guard's.
    costs.push_back(
        {"administrator check", median_of_calls([] {
             ksn::sysutil::unique_handle token;
             if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put()))
                 throw std::runtime_error("no process token");
             ksn::sysutil::is_admin_token(token.get());
         }),
         1, 1});
    // The folder chain down to the log folder, each level checked and the last held: opened by the crash
    // guard's Install (which holds it) and by log.dll's file, and before them by the run's guard when the
    // folder is missing.
    costs.push_back(
        {"folder chain", median_of_calls([&] {
             ksn::sysutil::held_folder folder;
             if (!ksn::sysutil::open_product_folder(log_folder, ksn::sysutil::missing_levels::make, folder))
                 throw std::runtime_error("the log folder's chain was refused");
         }),
         2, 2});
    // The dump files' descriptor, prepared by Install so that a crash converts nothing.
    costs.push_back({"dump descriptor",
                     median_of_calls([] { const auto descriptor = ksn::crashguard::dump_file_security(); }),
                     1, 1});
    // log.dll's file: the user's SID from the token and the private file descriptor, made as its log file
    // makes them.
    costs.push_back({"log file descriptor", median_of_calls([] {
                         const ksn::sysutil::sid_value user = ksn::sysutil::own_user();
                         const auto descriptor = ksn::sysutil::private_file_descriptor(user.get());
                     }),
                     1, 1});
    // Only the installed relay takes svc commands.
    costs.push_back({"installed-relay check",
                     median_of_calls([] { ksn::branding::RefuseUnlessInstalledRelay(); }), 1, 0});
    ksn::branding::SetInstalledRelayName(nullptr);
    return costs;
}

}  // namespace bench
