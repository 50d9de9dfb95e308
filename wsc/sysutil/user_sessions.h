#pragma once
// Starting a program in the interactive users' sessions from a process that runs as a service.

#include "sysutil/process_launcher.h"

#include <windows.h>
#include <wtsapi32.h>

#include <functional>
#include <string>
#include <vector>

namespace ksn::sysutil {

// Starts `command_line`, shown, in every active or disconnected session other than session 0, as that
// session's user (with the full token of a filtered administrator), in enumeration order. A session where
// the start fails gets an entry with null handles and the exception. Needs SeTcbPrivilege, which is
// enabled for the call and restored afterwards; a caller whose token lacks it gets each session's failed
// token read in its entry. Raises "Unable to enumerate sessions!". `application` and `current_directory`
// as for process_launcher.
std::vector<started_process> start_process_in_user_sessions(const std::wstring& command_line,
                                                            const std::wstring& application = {},
                                                            const std::wstring& current_directory = {});

namespace user_sessions {

struct session {
    DWORD id;
    WTS_CONNECTSTATE_CLASS state;
};

// The sessions of the local server (WTSEnumerateSessionsW); raises "Unable to enumerate sessions!".
std::vector<session> enumerate();

// Whether a session gets a process: not session 0, and active or disconnected.
bool is_user_session(const session& candidate);

// The token a process in `session_id` is started with: the session user's token, or its linked full token
// when it is a filtered one (on a system of major version 6 or later).
unique_handle session_token(DWORD session_id, DWORD major_version);

// The start in one session: `command_line`, shown, as the user of session_token(session_id, the system's
// major version).
started_process start_in_session(DWORD session_id, const std::wstring& command_line,
                                 const std::wstring& application = {},
                                 const std::wstring& current_directory = {});

// The steps of start_process_in_user_sessions with the enumeration and the start in one session given.
std::vector<started_process> start_in_sessions(
    const std::function<std::vector<session>()>& enumerate_sessions,
    const std::function<started_process(DWORD)>& start_in_session);

}  // namespace user_sessions
}  // namespace ksn::sysutil
