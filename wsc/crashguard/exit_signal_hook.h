#pragma once
// At exit: when "KSN_CRASH_SIGNAL_EVENT" holds the hexadecimal value of an inherited event handle
// (exactly 10 characters, "0x" allowed), the event is signalled and the process held there until it is
// ended from outside. Anything else in the variable, or a value that names no event of this process
// (SetEvent fails), is ignored. Never raises.

namespace ksn::crashguard {

extern "C" void exit_signal_hook();

// The handle the variable's text names, or 0 when the text is not such a value.
unsigned long parse_signal_event(const wchar_t* text, unsigned long length) noexcept;

}  // namespace ksn::crashguard
