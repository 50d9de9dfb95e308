// setupkit.exe, the stand-in setup program: journals each run (operation, /wait, the companions running
// beside it, the whole command line), writes setup.ini beside itself when it is missing (as the real
// setup records its state), takes the time and gives the exit code scripted for its operation.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <ctime>
#include <cwchar>
#include <string>

#include "common/setup_journal.h"
#include "common/setup_scripts.h"
#include "common/text.h"

namespace {

using namespace setup_standin;

std::wstring guid_text() {
    GUID guid{};
    CoCreateGuid(&guid);
    return seccenter::format(L"%08lx-%04hx-%04hx-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                             guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                             guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

// What a fresh installation's setup records; @GUID@ and @NOW@ are filled in.
constexpr const wchar_t* fresh_setup_ini_template =
    LR"([Common]
GUID=@GUID@
GuidCreated=@NOW@
ProductId=orvik-av
Edition=1
BuildId=2208.1
NewDirectoryName=New

[product.parts.current]
program=Program,2208,@NOW@
setup=Setup,2208,@NOW@
vps=Virus definitions,261218,@NOW@

[product.parts.latest]
program=Program,2208,@NOW@
setup=Setup,2208,@NOW@
vps=Virus definitions,261218,@NOW@

[product.groups]
av=1
)";

std::wstring fresh_setup_ini() {
    const std::wstring now = std::to_wstring(static_cast<long long>(std::time(nullptr)));
    const std::wstring guid = guid_text();
    std::wstring text;
    for (const wchar_t* p = fresh_setup_ini_template; *p; ++p) {
        if (*p == L'\n') {
            text += L"\r\n";
        } else if (std::wcsncmp(p, L"@GUID@", 6) == 0) {
            text += guid;
            p += 5;
        } else if (std::wcsncmp(p, L"@NOW@", 5) == 0) {
            text += now;
            p += 4;
        } else {
            text += *p;
        }
    }
    return text;
}

void write_setup_ini_if_missing(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    const std::string bytes = seccenter::to_utf8(fresh_setup_ini());
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;  // another run wrote it meanwhile, or the folder is not writable: the journal tells the rest
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring joined_ids(const std::vector<DWORD>& ids) {
    if (ids.empty())
        return L"-";
    std::wstring text;
    for (const DWORD id : ids)
        text += (text.empty() ? L"" : L",") + std::to_wstring(id);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        std::wstring operation;
        bool wait = false;
        for (int i = 1; i < argc; ++i) {
            const std::wstring arg = argv[i];
            if (arg.size() > 1 && (arg[0] == L'/' || arg[0] == L'-')) {
                const std::wstring body = arg.substr(1);
                const std::size_t colon = body.find(L':');
                const std::wstring key = body.substr(0, colon);
                if (CompareStringOrdinal(key.c_str(), -1, L"setupop", -1, TRUE) == CSTR_EQUAL)
                    operation = colon == std::wstring::npos ? L"" : body.substr(colon + 1);
                else if (CompareStringOrdinal(key.c_str(), -1, L"wait", -1, TRUE) == CSTR_EQUAL)
                    wait = true;
            }
        }
        const std::vector<DWORD> companions = running_companions();
        write_setup_ini_if_missing(own_folder() + L"\\setup.ini");

        const operation_script script = read_script(operation.empty() ? L"bare" : operation);
        if (script.has_duration)
            Sleep(script.duration_ms);
        const DWORD exit_code = script.has_exit_code ? script.exit_code : 0;
        journal_run(L"setupkit", {operation.empty() ? L"-" : operation, wait ? L"yes" : L"no",
                                  std::to_wstring(exit_code), joined_ids(companions), GetCommandLineW()});
        return static_cast<int>(exit_code);
    } catch (...) {
        return 1;  // the journal could not be written: a run nobody can see is a failed run
    }
}
