#pragma once
// The process-wide hooks through which crashes reach the dump engine.

#include <windows.h>

namespace ksn::crashguard {

// Dumps the first unhandled crash of the process, then lets it end (services: ended with its code).
LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS* pointers);

// Dumps every raised ksn::exceptions::fatal, caught or not (counted against the budget).
LONG WINAPI VectoredHandler(EXCEPTION_POINTERS* pointers);

// Whether the exception is a thrown C++ object of exactly the type ksn::exceptions::fatal, its name
// stored undecorated ("class ksn::exceptions::fatal") or decorated (".?AVfatal@exceptions@ksn@@").
bool IsFatalException(const EXCEPTION_POINTERS* pointers) noexcept;

}  // namespace ksn::crashguard
