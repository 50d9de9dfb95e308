// A module of the test process with its own copy of the value store code: two of these and the test
// executable race to create the process's store.
#include "framework/value_store.h"

#include <cstdint>

extern "C" [[gnu::dllexport]] void __cdecl store_peer_write(const char* key, std::int32_t value) {
    ksn::store::write(key, value);
}

// The value, or -1 when the key is absent.
extern "C" [[gnu::dllexport]] std::int32_t __cdecl store_peer_read(const char* key) {
    return ksn::store::find<std::int32_t>(key).value_or(-1);
}
