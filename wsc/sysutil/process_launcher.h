#pragma once
// Starting child processes: in the caller's session, or with another user's token.

#include "ksn/sysutil/scoped_handle.h"

#include <cstdint>
#include <exception>
#include <string>

namespace ksn::sysutil {

// The result of one start: both handles of the child (owned), its ids, and the exception that prevented
// the start (empty when the child was started).
struct started_process {
    started_process() = default;
    started_process(started_process&& other) noexcept;
    started_process& operator=(started_process&& other) noexcept;
    ~started_process();

    unique_handle process;
    unique_handle thread;
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
    std::exception_ptr error;  // shared: copies of a started_process list share the exception

private:
    void clear() noexcept;
};

// One child process started in the caller's session with its environment and current directory. The
// launcher never waits for the child.
class process_launcher {
public:
    // `application`, when given, is the program's full path, passed to the system as the application name
    // so that no part of it is looked for again in the command line; `current_directory`, when given, is
    // the child's current folder (else the caller's).
    process_launcher(std::wstring command_line, bool show_window, started_process& target,
                     std::wstring application = {}, std::wstring current_directory = {});

    // Starts the child (hidden: SW_HIDE and CREATE_NO_WINDOW; shown: a new console) and moves its handles
    // and ids into the target. Answers STILL_ACTIVE (259). Raises "Unable to create process '%ls'!".
    std::uint32_t start();

private:
    std::wstring command_line_;
    std::wstring application_;
    std::wstring current_directory_;
    bool show_window_;
    started_process& target_;
    STARTUPINFOW startup_info_;
};

// Starts `command_line` (the program at `application` when given) in a new console and lets it run on
// unobserved; answers 259.
std::uint32_t start_process(const std::wstring& command_line, const std::wstring& application = {});

// Starts `command_line` as the user of `token` on the interactive desktop, with that user's environment.
// Raises "Unable to duplicate the access token!", "Unable to retrieve environment of the user!" or
// "Unable to create process '%ls'!". `application` and `current_directory` as for process_launcher.
started_process start_process_with_token(HANDLE token, const std::wstring& command_line, bool show_window,
                                         const std::wstring& application = {},
                                         const std::wstring& current_directory = {});

}  // namespace ksn::sysutil
