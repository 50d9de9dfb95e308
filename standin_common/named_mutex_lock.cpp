/*
 * Ownership lasts from construction to destruction, and both must happen on one thread because a
 * mutex belongs to the thread that waited.
 */
#include "standin_common/named_mutex_lock.h"

#include <system_error>

namespace standin {

named_mutex_lock::named_mutex_lock(const wchar_t* name, DWORD timeout_ms)
    : mutex_(CreateMutexW(nullptr, FALSE, name)) {
    if (!mutex_)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW");
    const DWORD waited = WaitForSingleObject(mutex_.get(), timeout_ms);
    // Throwing here skips the destructor, so ReleaseMutex runs only for a mutex that was gained.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        throw std::system_error(static_cast<int>(waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError()),
                                std::system_category(), "WaitForSingleObject");
}

named_mutex_lock::~named_mutex_lock() {
    ReleaseMutex(mutex_.get());
}

}  // namespace standin
