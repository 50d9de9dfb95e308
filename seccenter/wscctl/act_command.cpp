// wscctl act av|as|fw enable|disable|update|launch [--no-wait] [--guid GUID]: what Security Center does
// when the user acts on a provider in its window: it starts the provider's registered executable with the
// mode option of the kind and the request ("PATH" /AV /disable).
#include <windows.h>

#include <optional>
#include <vector>

#include "commands.h"
#include "common/journal.h"
#include "common/store.h"
#include "common/text.h"
#include "output.h"
#include "request.h"
#include "ksn/sysutil/scoped_handle.h"

namespace seccenter {

namespace {

const wchar_t* mode_option(product_kind kind) {
    switch (kind) {
        case product_kind::av:
            return L"/AV";
        case product_kind::as:
            return L"/AS";
        case product_kind::fw:
            return L"/FW";
    }
    return L"";
}

}  // namespace

int act_command(const act_request& request) {
    const product_kind kind = request.kind;
    const bool wait = request.wait;
    std::optional<provider_record> provider;
    const std::vector<provider_record> records = read_providers(kind);
    for (const provider_record& record : records) {
        if (request.guid.empty() || CompareStringOrdinal(record.instance_guid.c_str(), -1,
                                                         request.guid.c_str(), -1, TRUE) == CSTR_EQUAL)
            provider = record;
    }
    if (!provider)
        throw command_error(request.guid.empty() ? format(L"no %s provider is registered", kind_name(kind))
                                                 : format(L"no %s provider %s is registered", kind_name(kind),
                                                          request.guid.c_str()));
    if (request.guid.empty() && records.size() > 1)
        throw command_error(
            format(L"%u %s providers are registered: name one with --guid (wscctl status --json)",
                   static_cast<unsigned>(records.size()), kind_name(kind)));
    std::wstring command_line = L"\"" + provider->path + L"\" " + mode_option(kind) + L" /" + request.request;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring mutable_line = command_line;
    const BOOL started = CreateProcessW(provider->path.c_str(), mutable_line.data(), nullptr, nullptr, FALSE,
                                        0, nullptr, nullptr, &startup, &info);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    try {
        journal_call(L"wscctl", L"act", quoted(command_line.c_str()), HRESULT_FROM_WIN32(error));
    } catch (...) {
    }
    if (!started)
        throw command_error(format(L"cannot start %s: error %lu", command_line.c_str(), error));
    const ksn::sysutil::unique_handle process(info.hProcess), thread(info.hThread);
    print(format(L"started %s (pid %lu)\n", command_line.c_str(), info.dwProcessId));
    if (!wait)
        return 0;
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.get(), &exit_code);
    print(format(L"exit code %ld (0x%08lX)\n", static_cast<long>(exit_code), exit_code));
    return 0;
}

}  // namespace seccenter
