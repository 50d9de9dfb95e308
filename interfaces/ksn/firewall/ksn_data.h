#pragma once
// The firewall library ksnData.dll, as the library calls it: two exports (stdcall, undecorated names) and
// the firewall object they hand out, used through one operation of its table.

#include <windows.h>

#include <cstdint>

namespace ksn::firewall {

struct firewall_object;

// The object's table of operations. The library calls only `start`, the 21st entry; the entries before
// it belong to the firewall library.
struct firewall_operations {
    void* other_operations[20];
    // Starts the firewall; the library passes 0. Answers a status, 0 meaning success.
    std::int32_t(WINAPI* start)(firewall_object* self, std::int32_t argument);
};

struct firewall_object {
    const firewall_operations* operations;
};

// ksnGetFirewall(0, &object): answers a status, 0 meaning success and the object filled in.
using ksn_get_firewall_function = std::int32_t(WINAPI*)(std::int32_t reserved, firewall_object** object);
// ksnFreeFirewall(0): ends the object handed out; its answer is not examined.
using ksn_free_firewall_function = std::int32_t(WINAPI*)(std::int32_t reserved);

}  // namespace ksn::firewall
