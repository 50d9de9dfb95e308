/*
 * Runs one command line in the sessions of the local machine's users and gathers a result for each
 * chosen session. The public call hands its listing step and its per-session step to
 * start_in_sessions, which enables the privilege, filters the list and turns a failed start into
 * an entry that carries the exception. The per-session step picks a token by Windows version and
 * elevation type, then launches with it. Both token queries depend on the privilege, so they have
 * to run while the scope in start_in_sessions is alive.
 */
#include "sysutil/user_sessions.h"

#include "framework/exceptions.h"
#include "framework/raise.h"
#include "sysutil/ntdll.h"
#include "sysutil/privilege_scope.h"

#include <exception>

namespace ksn::sysutil {
namespace user_sessions {

using exceptions::check_last_error;

std::vector<session> enumerate() {
    unique_wts_memory<WTS_SESSION_INFOW> list;
    DWORD count = 0;
    check_last_error(WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, list.put(), &count),
                     "Unable to enumerate sessions!");
    std::vector<session> sessions;
    sessions.reserve(count);
    // Id and state are copied out, so the result does not point into the WTS buffer held by
    // `list`.
    for (DWORD i = 0; i < count; ++i)
        sessions.push_back({list.get()[i].SessionId, list.get()[i].State});
    return sessions;
}

bool is_user_session(const session& candidate) {
    // Session 0 holds the services, never a user's desktop.
    return candidate.id != 0 && (candidate.state == WTSActive || candidate.state == WTSDisconnected);
}

unique_handle session_token(DWORD session_id, DWORD major_version) {
    unique_handle token;
    if (!WTSQueryUserToken(session_id, token.put()))
        exceptions::raise_last_error("Unable to retrieve the primary token of session %lu!", session_id);
    if (major_version < 6)
        return token;  // no User Account Control before Windows Vista

    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    check_last_error(GetTokenInformation(token.get(), TokenElevationType, &type, sizeof(type), &size),
                     "Unable to retrieve the token elevation information!");
    // Default and full tokens have no fuller counterpart to switch to; a limited one is the
    // filtered half of an administrator's pair.
    if (type != TokenElevationTypeLimited)
        return token;
    TOKEN_LINKED_TOKEN linked = {};
    // Windows hands out a primary linked token only to a caller with SeTcbPrivilege; others get an
    // identification-level one, which cannot start a process.
    check_last_error(GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof(linked), &size),
                     "Unable to retrieve the linked token!");
    return unique_handle(linked.LinkedToken);
}

std::vector<started_process> start_in_sessions(
    const std::function<std::vector<session>()>& enumerate_sessions,
    const std::function<started_process(DWORD)>& start_in_session) {
    // Reading another session's user token takes the Tcb privilege.
    privilege_scope privileges;
    privileges.set(L"SeTcbPrivilege", true);

    std::vector<started_process> started;
    // The listing runs outside the try block, so its failure ends the whole call instead of
    // becoming an entry.
    for (const session& candidate : enumerate_sessions()) {
        if (!is_user_session(candidate))
            continue;
        try {
            started.push_back(start_in_session(candidate.id));
        } catch (const std::exception&) {
            // The entry holds no session id; only its place among the chosen sessions tells which
            // start failed.
            started_process failed;
            failed.error = std::current_exception();
            started.push_back(std::move(failed));
        }
    }
    return started;
}

started_process start_in_session(DWORD session_id, const std::wstring& command_line,
                                 const std::wstring& application, const std::wstring& current_directory) {
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // RtlGetVersion reports the real system version whatever the program's manifest declares; the
    // size field must be set beforehand.
    resolve_rtl_get_version()(&version);
    const unique_handle token = session_token(session_id, version.dwMajorVersion);
    return start_process_with_token(token.get(), command_line, true, application, current_directory);
}

}  // namespace user_sessions

std::vector<started_process> start_process_in_user_sessions(const std::wstring& command_line,
                                                            const std::wstring& application,
                                                            const std::wstring& current_directory) {
    // Capturing by reference is enough because start_in_sessions finishes calling the lambda
    // before it returns.
    return user_sessions::start_in_sessions(user_sessions::enumerate, [&](DWORD session_id) {
        return user_sessions::start_in_session(session_id, command_line, application, current_directory);
    });
}

}  // namespace ksn::sysutil
