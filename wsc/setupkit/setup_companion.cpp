#include "setupkit/setup_companion.h"

#include "framework/exceptions.h"
#include "framework/log.h"
#include "sysutil/account_checks.h"
#include "sysutil/files.h"
#include "sysutil/user_sessions.h"

#include <set>

namespace ksn::setupkit {

namespace {

// As the setup library exports it: identifier, buffer, size of the buffer in characters, language.
using load_setup_string_function = void(__cdecl*)(std::int32_t, wchar_t*, std::uint32_t*, std::uint32_t);

constexpr std::uint32_t text_buffer_size = 300;
constexpr DWORD lowest_application_shutdown_level = 0x100;

std::wstring load_setup_string(load_setup_string_function load, std::int32_t id, LANGID language) {
    std::wstring buffer(text_buffer_size, L'\0');
    std::uint32_t size = text_buffer_size;
    load(id, buffer.data(), &size, language);
    // The library's answer is not trusted to be terminated: the text ends at the first zero or the buffer.
    buffer.resize(std::wcslen(buffer.c_str()));
    return buffer;
}

void start(setup_companion& companion, HMODULE library, LANGID language) {
    const auto load = reinterpret_cast<load_setup_string_function>(
        reinterpret_cast<void*>(GetProcAddress(library, "LoadSetupString")));
    if (!load) {
        log::write(1, "wsc", L"setup library has no LoadSetupString: no companion");
        return;
    }
    const std::wstring first_text = load_setup_string(load, 10106, language);
    const std::wstring second_text = load_setup_string(load, 10108, language);

    const std::wstring path =
        sysutil::join_quoted_path(sysutil::directory_of(sysutil::module_path(library)), L"sbr.exe");
    const std::vector<BYTE> program = sysutil::load_file_resource(library, L"FILE");
    sysutil::set_file_content(path, program.data(), program.size());
    companion.companion_path = path;

    const std::wstring command_line = L"\"" + path + L"\" " + std::to_wstring(GetCurrentProcessId()) +
                                      L" \"" + first_text + L"\" \"" + second_text + L"\"";
    if (sysutil::RunningUnderServiceAccount()) {
        companion.companion_processes = sysutil::start_process_in_user_sessions(command_line);
        return;
    }
    DWORD level = 0, flags = 0;
    if (GetProcessShutdownParameters(&level, &flags)) {
        companion.saved_shutdown_level = level;
        companion.saved_shutdown_flags = flags;
        SetProcessShutdownParameters(lowest_application_shutdown_level, 0);
    }
    sysutil::started_process started;
    sysutil::process_launcher(command_line, false, started).start();
    companion.companion_processes.push_back(std::move(started));
}

}  // namespace

void start_companion(setup_companion& companion, HMODULE library, LANGID language) noexcept {
    try {
        start(companion, library, language);
    } catch (const exceptions::detail::base& failure) {
        log::write_exception(4, "wsc", failure, "setup companion not started");
    } catch (const std::exception& failure) {
        // Out of memory and the like: the companion is optional, the update goes on without it.
        log::write_exception(4, "wsc", failure, "setup companion not started");
    }
}

void stop_companion(setup_companion& companion) noexcept {
    std::set<std::uint32_t> ids;
    try {
        for (const sysutil::started_process& process : companion.companion_processes)
            ids.insert(process.process_id);
    } catch (...) {
        // Without room for the set the processes cannot be ordered; they are released below regardless.
    }
    companion.companion_processes.clear();
    for (const std::uint32_t id : ids) {
        const sysutil::unique_handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
        if (process)
            TerminateProcess(process.get(), 0);
    }
    if (!companion.companion_path.empty() && !sysutil::delete_file_retrying(companion.companion_path)) {
        // Still in use (a companion that would not end): it goes at the next restart.
        MoveFileExW(companion.companion_path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    if (companion.saved_shutdown_level != 0)
        SetProcessShutdownParameters(companion.saved_shutdown_level, companion.saved_shutdown_flags);
    companion.companion_path.clear();
}

}  // namespace ksn::setupkit
