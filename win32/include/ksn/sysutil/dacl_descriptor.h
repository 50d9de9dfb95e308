#pragma once
// Security descriptors of the product's own files and folders, built in binary form: a run makes them
// without parsing a descriptor text (that would load the system's text conversion library for a few
// fixed entries). Raises nothing: log.dll, the dumper and the crash guard build this in.

#include "ksn/sysutil/scoped_handle.h"

#include <windows.h>

#include <initializer_list>

namespace ksn::sysutil {

// One entry of a DACL: who is allowed what, and how it is handed on to what is made inside a folder
// (OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE; 0 for none).
struct allowed_entry {
    PSID sid;
    ACCESS_MASK access;
    BYTE inheritance;
};

// A self-relative descriptor with no owner and no group and a protected DACL (nothing inherited from
// above) allowing `entries` in order, owned by the caller; empty when it cannot be made (GetLastError
// says why). At most four entries.
unique_local_memory protected_dacl_descriptor(std::initializer_list<allowed_entry> entries) noexcept;

// A SID kept by value, as large as any SID can be: nothing allocated, nothing to free.
class sid_value {
public:
    sid_value() = default;
    // A copy of `sid`; false, holding nothing, when it is not a valid SID.
    bool assign(PSID sid) noexcept;
    // A well-known SID of this computer (WinLocalSystemSid, WinBuiltinAdministratorsSid, ...).
    static sid_value well_known(WELL_KNOWN_SID_TYPE type) noexcept;

    PSID get() const noexcept { return held_ ? const_cast<BYTE*>(bytes_) : nullptr; }
    explicit operator bool() const noexcept { return held_; }

private:
    alignas(DWORD) BYTE bytes_[SECURITY_MAX_SID_SIZE] = {};
    bool held_ = false;
};

}  // namespace ksn::sysutil
