#pragma once
// A throw of exactly `ksn::exceptions::fatal` is announced to structured exception handling before the
// C++ throw goes on: g++ (dwarf-2 unwinding) raises no structured exception for a throw, but the crash
// guard's vectored handler dumps every `fatal` when it is raised, caught or not. The modules linking the
// library route their throws through the linker's wrapping of __cxa_throw (wsc/CMakeLists.txt).

#include <windows.h>

#include <typeinfo>

namespace ksn::crashguard {

// Raises the structured exception 0xE06D7363 that describes the thrown `object` of `type` in the
// language runtime's layout (three parameters, absolute pointers), with a frame of ours that continues
// after it; returns when every handler has seen it. Only an exact `fatal` is announced.
void announce_throw(void* object, const std::type_info& type) noexcept;

// Whether `record` is an announcement made by announce_throw.
bool is_announcement(const EXCEPTION_RECORD& record) noexcept;

// Raises the thrown `object` of `type` (either may be null) as the non-continuable structured exception
// 0xE06D7363, laid out as announce_throw lays out a fatal (three parameters, absolute pointers; a type
// other than `fatal` named by its type_info name), so that the unhandled-exception filter sees a C++
// exception nobody caught. Does not return.
[[noreturn]] void raise_uncaught(void* object, const std::type_info* type) noexcept;

// Whether `record` was raised by raise_uncaught for a `fatal`: announce_throw showed that throw already.
bool is_uncaught_fatal(const EXCEPTION_RECORD& record) noexcept;

}  // namespace ksn::crashguard
