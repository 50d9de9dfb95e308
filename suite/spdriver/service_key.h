#pragma once
// The driver's service key, read and written on each request so that tests can steer the driver and read
// its counters while it runs.

#include <ntifs.h>

namespace spdriver {

// Keeps a copy of the key's path (the RegistryPath handed to DriverEntry). Call before anything below.
NTSTATUS remember_service_key(PCUNICODE_STRING registry_path);
void forget_service_key();

// A DWORD value; false when it is absent or not a DWORD.
bool read_dword(const wchar_t* name, ULONG* value);
void write_dword(const wchar_t* name, ULONG value);
// Adds `delta` to a DWORD counter (absent counts as 0), under the driver's settings lock.
void add_to_counter(const wchar_t* name, LONG delta);

// A REG_MULTI_SZ value, handed to `visit` one string at a time until it returns true. Answers whether a
// visit returned true; an absent value visits nothing.
using string_visitor = bool (*)(PCUNICODE_STRING text, void* context);
bool any_string(const wchar_t* name, string_visitor visit, void* context);

}  // namespace spdriver
