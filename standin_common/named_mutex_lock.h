#pragma once
// Holds a named mutex shared by the processes of a prefix (recursive within a thread: a thread that holds
// it may take it again through another handle).

#include <windows.h>

#include "ksn/sysutil/scoped_handle.h"

namespace standin {

class named_mutex_lock {
public:
    // Waits up to timeout_ms. A holder that died leaves the mutex abandoned and the next waiter takes it
    // over. Raises std::system_error when the mutex cannot be made or the wait ends without it.
    named_mutex_lock(const wchar_t* name, DWORD timeout_ms);
    ~named_mutex_lock();
    named_mutex_lock(const named_mutex_lock&) = delete;
    named_mutex_lock& operator=(const named_mutex_lock&) = delete;

private:
    ksn::sysutil::unique_handle mutex_;
};

}  // namespace standin
