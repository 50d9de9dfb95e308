#pragma once
// Text helpers shared by the stand-in's components: UTF-8, times and HRESULTs as the journal and wscctl
// show them.

#include <windows.h>

#include <cstdint>
#include <string>

#include "standin_common/output.h"
#include "standin_common/utf8.h"

namespace seccenter {

using standin::from_utf8;
using standin::to_utf8;

// The current system time as FILETIME ticks (100 ns since 1601, UTC).
std::uint64_t now_ticks();
// "2026-12-18T10:42:20.123Z" for FILETIME ticks; "-" for 0.
std::wstring format_time(std::uint64_t ticks);
// "0x80070002".
std::wstring format_hresult(HRESULT result);

// printf-style formatting of a wide text (Microsoft semantics: %s is a wide string).
std::wstring format(const wchar_t* pattern, ...);

// A wide text quoted for the journal and for JSON (standin_common/output.h).
using standin::quoted;

}  // namespace seccenter
