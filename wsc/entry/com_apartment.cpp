/*
 * Pairs CoInitializeEx with CoUninitialize through a flag that stays false when the thread keeps
 * its other apartment, since that call took no reference.
 */
#include "entry/com_apartment.h"

#include "framework/exceptions.h"

namespace ksn::entry {

com_apartment::com_apartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == RPC_E_CHANGED_MODE)
        return;
    if (FAILED(hr))
        throw exceptions::error(static_cast<std::int32_t>(hr), "CoInitializeEx");
    initialized_ = true;  // S_OK and S_FALSE both take a reference
}

com_apartment::~com_apartment() {
    if (initialized_)
        CoUninitialize();
}

}  // namespace ksn::entry
