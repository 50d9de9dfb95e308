#pragma once
// The run sequence behind the exported `run`.

#include <cstdint>

namespace ksn::entry {

// Does one job for the command line; raises on failure.
void run_command(const wchar_t* text);

// `run_command` guarded: returns 0, the code of the library's exception that ended it (-1 for a code of
// 0), or 31 for any other exception. Nothing escapes.
std::int32_t run(const wchar_t* text) noexcept;

}  // namespace ksn::entry
