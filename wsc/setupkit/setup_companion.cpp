#include "setupkit/setup_companion.h"

#include "framework/exceptions.h"
#include "framework/log.h"
#include "sysutil/account_checks.h"
#include "sysutil/files.h"
#include "sysutil/user_sessions.h"

#include <algorithm>

namespace ksn::setupkit {

namespace {

// As the setup library exports it: identifier, buffer, size of the buffer in characters, language.
using load_setup_string_function = void(__cdecl*)(std::int32_t, wchar_t*, std::uint32_t*, std::uint32_t);

constexpr std::uint32_t text_buffer_size = 300;
constexpr DWORD lowest_application_shutdown_level = 0x100;

std::wstring load_setup_string(load_setup_string_function load, std::int32_t id, std::uint32_t language) {
    std::wstring buffer(text_buffer_size, L'\0');
    std::uint32_t size = text_buffer_size;
    load(id, buffer.data(), &size, language);
    // The library's answer is not trusted to be terminated: the text ends at the first zero or the buffer.
    buffer.resize(std::wcslen(buffer.c_str()));
    return buffer;
}

void start(setup_companion& companion, HMODULE library, std::uint32_t language, detail::file_writer write) {
    const auto load = reinterpret_cast<load_setup_string_function>(
        reinterpret_cast<void*>(GetProcAddress(library, "LoadSetupString")));
    if (!load) {
        log::write(1, "wsc", L"setup library has no LoadSetupString: no companion");
        return;
    }
    const std::wstring first_text = load_setup_string(load, 10106, language);
    const std::wstring second_text = load_setup_string(load, 10108, language);

    const std::wstring folder = sysutil::directory_of(sysutil::module_path(library));
    const std::wstring path = sysutil::join_quoted_path(folder, L"sbr.exe");
    const std::vector<BYTE> program = sysutil::load_file_resource(library, L"FILE");
    try {
        write(path, program.data(), program.size());
    } catch (...) {
        // A file written only in part (the disk ran full) is not left in the setup folder.
        sysutil::delete_file_retrying(path);
        throw;
    }
    companion.companion_path = path;

    const std::wstring command_line = L"\"" + path + L"\" " + std::to_wstring(GetCurrentProcessId()) +
                                      L" \"" + first_text + L"\" \"" + second_text + L"\"";
    if (sysutil::RunningUnderServiceAccount()) {
        companion.companion_processes = sysutil::start_process_in_user_sessions(command_line, path, folder);
        return;
    }
    DWORD level = 0, flags = 0;
    if (GetProcessShutdownParameters(&level, &flags)) {
        companion.saved_shutdown_level = level;
        companion.saved_shutdown_flags = flags;
        SetProcessShutdownParameters(lowest_application_shutdown_level, 0);
    }
    sysutil::started_process started;
    sysutil::process_launcher(command_line, false, started, path, folder).start();
    companion.companion_processes.push_back(std::move(started));
}

}  // namespace

void start_companion(setup_companion& companion, HMODULE library, std::uint32_t language) noexcept {
    detail::start_companion(companion, library, language, sysutil::set_file_content);
}

void detail::start_companion(setup_companion& companion, HMODULE library, std::uint32_t language,
                             file_writer write) noexcept {
    try {
        start(companion, library, language, write);
    } catch (const exceptions::detail::base& failure) {
        log::write_exception(4, "wsc", failure, "setup companion not started");
    } catch (const std::exception& failure) {
        // Out of memory and the like: the companion is optional, the update goes on without it.
        log::write_exception(4, "wsc", failure, "setup companion not started");
    }
}

void stop_companion(setup_companion& companion) noexcept {
    // Ended through the handles the list holds: an id alone may by now name another process.
    std::vector<sysutil::started_process>& processes = companion.companion_processes;
    std::sort(processes.begin(), processes.end(),
              [](const sysutil::started_process& a, const sysutil::started_process& b) {
                  return a.process_id < b.process_id;
              });
    for (const sysutil::started_process& process : processes) {
        if (process.process)
            TerminateProcess(process.process.get(), 0);
    }
    processes.clear();
    if (!companion.companion_path.empty() && !sysutil::delete_file_retrying(companion.companion_path)) {
        // Still in use (a companion that would not end): it goes at the next restart.
        MoveFileExW(companion.companion_path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    if (companion.saved_shutdown_level != 0)
        SetProcessShutdownParameters(companion.saved_shutdown_level, companion.saved_shutdown_flags);
    companion.companion_path.clear();
}

}  // namespace ksn::setupkit
