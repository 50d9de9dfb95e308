/*
 * Starts child processes through CreateProcessW, or through CreateProcessAsUserW with a primary
 * token duplicated from the caller's, and gives back the handles and ids in a started_process.
 * Both ways copy the command line into a writable buffer, call the system, and let take() give the
 * raw handles an owner only when that call succeeded. A failed step raises before that, so the
 * target of a failed start() keeps its earlier content. Nothing here waits for the child.
 */
#include "sysutil/process_launcher.h"

#include "framework/exceptions.h"
#include "framework/raise.h"

#include <userenv.h>

#include <utility>
#include <vector>

namespace ksn::sysutil {
namespace {

using exceptions::check_last_error;
using exceptions::raise_last_error;

// CreateProcessW and CreateProcessAsUserW may write into the command line, so they get a copy.
std::vector<wchar_t> writable(const std::wstring& text) {
    // The iterator range leaves out the string's terminator, hence the extra zero; an empty text
    // still gives a valid one-character buffer.
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    return buffer;
}

// An empty text is no value: the system's default applies.
const wchar_t* optional(const std::wstring& text) {
    // The pointer leads into `text` itself, so it holds only while that string lives unchanged.
    return text.empty() ? nullptr : text.c_str();
}

// The handles get owners in a local first; the move assignment then closes whatever the target
// still held from an earlier start.
void take(started_process& target, const PROCESS_INFORMATION& information) {
    started_process result;
    result.process.reset(information.hProcess);
    result.thread.reset(information.hThread);
    result.process_id = information.dwProcessId;
    result.thread_id = information.dwThreadId;
    target = std::move(result);
}

}  // namespace

// A defaulted move would copy the plain ids and leave them in the source without their handles;
// the exchanges leave it an empty record.
started_process::started_process(started_process&& other) noexcept
    : process(std::move(other.process)),
      thread(std::move(other.thread)),
      process_id(std::exchange(other.process_id, 0)),
      thread_id(std::exchange(other.thread_id, 0)),
      error(std::exchange(other.error, nullptr)) {}

started_process& started_process::operator=(started_process&& other) noexcept {
    // Without this test a self-move would close its own handles before moving them.
    if (this != &other) {
        // Assigning the members alone would close the old process handle before the old thread
        // handle; clear() keeps its own order.
        clear();
        process = std::move(other.process);
        thread = std::move(other.thread);
        process_id = std::exchange(other.process_id, 0);
        thread_id = std::exchange(other.thread_id, 0);
        error = std::exchange(other.error, nullptr);
    }
    return *this;
}

started_process::~started_process() {
    clear();
}

// The error first, then the thread handle, then the process handle.
void started_process::clear() noexcept {
    error = nullptr;
    thread.reset();
    process.reset();
    process_id = 0;
    thread_id = 0;
}

// Only a reference to `target` is kept, so it must outlive the last start().
process_launcher::process_launcher(std::wstring command_line, bool show_window, started_process& target,
                                   std::wstring application, std::wstring current_directory)
    : command_line_(std::move(command_line)),
      application_(std::move(application)),
      current_directory_(std::move(current_directory)),
      show_window_(show_window),
      target_(target),
      startup_info_{} {
    startup_info_.cb = sizeof(startup_info_);
}

std::uint32_t process_launcher::start() {
    DWORD flags = CREATE_NEW_CONSOLE;
    if (!show_window_) {
        // The system reads wShowWindow only when STARTF_USESHOWWINDOW is set. CREATE_NO_WINDOW
        // replaces CREATE_NEW_CONSOLE instead of joining it, because it is ignored beside that
        // flag.
        startup_info_.dwFlags |= STARTF_USESHOWWINDOW;
        startup_info_.wShowWindow = SW_HIDE;
        flags = CREATE_NO_WINDOW;
    }
    // A fresh copy for each start: command_line_ stays as given for the message below and for
    // another start().
    std::vector<wchar_t> command = writable(command_line_);
    PROCESS_INFORMATION information = {};
    if (!CreateProcessW(optional(application_), command.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        optional(current_directory_), &startup_info_, &information))
        raise_last_error(L"Unable to create process '%ls'!", command_line_.c_str());
    take(target_, information);
    // A constant, not a query: a child that has already ended gives 259 too.
    return STILL_ACTIVE;
}

std::uint32_t start_process(const std::wstring& command_line, const std::wstring& application) {
    started_process child;
    // `child` closes both handles on return, which does not end the process.
    return process_launcher(command_line, true, child, application).start();
}

started_process start_process_with_token(HANDLE token, const std::wstring& command_line, bool show_window,
                                         const std::wstring& application,
                                         const std::wstring& current_directory) {
    unique_handle primary;
    // CreateProcessAsUserW wants a primary token, while `token` may be an impersonation token. The
    // caller's handle needs TOKEN_DUPLICATE and stays the caller's.
    check_last_error(DuplicateTokenEx(token, TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY, nullptr,
                                      SecurityImpersonation, TokenPrimary, primary.put()),
                     "Unable to duplicate the access token!");
    unique_environment_block environment;
    // FALSE keeps the calling process's own variables out of the block.
    check_last_error(CreateEnvironmentBlock(environment.put(), primary.get(), FALSE),
                     "Unable to retrieve environment of the user!");

    STARTUPINFOW startup_info = {};
    startup_info.cb = sizeof(startup_info);
    // An array, since lpDesktop is not const. Left null, it would give the child the caller's
    // desktop, which for a service is not the one the user sees.
    wchar_t desktop[] = L"WinSta0\\Default";
    startup_info.lpDesktop = desktop;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE;
    if (!show_window) {
        // CREATE_UNICODE_ENVIRONMENT has to stay in both cases: without it the system would read
        // the block as ANSI text.
        flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
        startup_info.dwFlags = STARTF_USESHOWWINDOW;
        startup_info.wShowWindow = SW_HIDE;
    }
    std::vector<wchar_t> command = writable(command_line);
    PROCESS_INFORMATION information = {};
    if (!CreateProcessAsUserW(primary.get(), optional(application), command.data(), nullptr, nullptr, FALSE,
                              flags, environment.get(), optional(current_directory), &startup_info,
                              &information))
        raise_last_error(L"Unable to create process '%ls'!", command_line.c_str());
    started_process result;
    take(result, information);
    return result;
}

}  // namespace ksn::sysutil
