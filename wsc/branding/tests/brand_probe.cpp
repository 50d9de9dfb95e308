// Prints what brand resolution answers in this process, one "name=value" line each, a failure as
// "name=error <code> <message>". The probe is the library's own code (wsc_lib), so it resolves as wsc.dll
// would in a process whose image lies where the probe was copied.
#include "branding/brand_resolution.h"
#include "branding/installation_info.h"
#include "framework/exceptions.h"
#include "ksn/generic/strings/conversion_traits.h"

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>

namespace {

using ksn::generic::strings::to_narrow;

void print(const char* name, const std::function<std::wstring()>& answer) {
    try {
        std::printf("%s=%s\n", name, to_narrow(answer()).c_str());
    } catch (const ksn::exceptions::detail::base& failure) {
        std::printf("%s=error %d %s\n", name, failure.code(), failure.what());
    } catch (const std::exception& failure) {
        std::printf("%s=error %s\n", name, failure.what());
    }
}

std::wstring text_or_dash(const wchar_t* text) {
    return text ? text : L"-";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    constexpr const char* usage =
        "usage: brand_probe\n"
        "Prints what brand resolution answers for a process whose image lies where the probe is: brand,\n"
        "info, av_subkey, program_folder, data_folder, log_folder, storage. Exit codes: 0 printed, 2 bad\n"
        "arguments (it takes none).\n";
    if (argc > 1) {
        const bool help =
            argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0);
        std::fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    using namespace ksn::branding;
    print("brand", [] { return std::to_wstring(static_cast<unsigned>(GetBrand())); });
    print("info", [] {
        const BrandInfo info = GetBrandInfo(BrandingPlsName::setupkit);
        return std::to_wstring(static_cast<unsigned>(info.Brand)) + L"|" +
               std::to_wstring(static_cast<unsigned>(info.Product)) + L"|" + text_or_dash(info.Subkey) +
               L"|" + text_or_dash(info.ProgramFolder) + L"|" + text_or_dash(info.DataFolder);
    });
    print("av_subkey", [] { return GetAvRegistrySubkey(); });
    print("program_folder", [] { return GetProgramFolder(); });
    print("data_folder", [] { return GetDataFolder(); });
    print("log_folder", [] { return ksn::branding::GetDataFolder() + L"\\log"; });
    print("storage", [] { return GetPersistentStorageName(); });
    std::fflush(stdout);
    return 0;
}
