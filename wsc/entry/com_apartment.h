#pragma once
// COM for the calling thread, balanced: uninitialised on scope exit only when this scope initialised it.

#include <objbase.h>

namespace ksn::entry {

class com_apartment {
public:
    // Joins the multithreaded apartment. A thread already in another apartment (RPC_E_CHANGED_MODE)
    // keeps it; any other failure raises `error` with the HRESULT and "CoInitializeEx".
    com_apartment();
    ~com_apartment();
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;

private:
    bool initialized_ = false;
};

}  // namespace ksn::entry
