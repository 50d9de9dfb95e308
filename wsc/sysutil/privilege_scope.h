#pragma once
// Enables privileges on the calling thread's token for the life of a scope.

#include "ksn/sysutil/scoped_handle.h"

#include <map>
#include <optional>
#include <string>

namespace ksn::sysutil {

// Opens the thread token, making the thread impersonate the process when it has none. Every privilege set
// through the scope gets back its state from before the scope's first change when the scope ends; an
// impersonation begun here is ended. End it on the thread that made it.
class privilege_scope {
public:
    // Raises "Unable to obtain the thread access token!" or "Unable to assign the process impersonation
    // token to the thread!".
    privilege_scope();
    privilege_scope(const privilege_scope&) = delete;
    privilege_scope& operator=(const privilege_scope&) = delete;
    // Never raises: a privilege that cannot be restored is skipped.
    ~privilege_scope();

    // Enables or disables `name` (SeTcbPrivilege, ...); a privilege the token does not hold is left as it
    // is, without an error. Raises "Unable to lookup privilege '%ls'!" or "Unable to adjust token
    // privilege '%ls'!".
    void set(const std::wstring& name, bool enable);

private:
    // Answers whether the privilege was enabled before; nothing when the token does not hold it.
    std::optional<bool> adjust(const std::wstring& name, bool enable);

    unique_handle token_;
    bool impersonating_ = false;
    std::map<std::wstring, bool> previous_;  // by name: enabled before the first change
};

}  // namespace ksn::sysutil
