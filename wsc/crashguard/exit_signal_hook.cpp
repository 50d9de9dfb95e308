#include "crashguard/exit_signal_hook.h"

#include <windows.h>

namespace ksn::crashguard {

unsigned long parse_signal_event(const wchar_t* text, unsigned long length) noexcept {
    if (length != 10)
        return 0;
    unsigned long at = 0;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        at = 2;
    unsigned long long value = 0;
    for (; at < length; ++at) {
        const wchar_t c = text[at];
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            return 0;
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<unsigned long>(value);
}

extern "C" void exit_signal_hook() {
    wchar_t text[16];
    const DWORD length = GetEnvironmentVariableW(L"KSN_CRASH_SIGNAL_EVENT", text, 16);
    if (length == 0 || length >= 16)
        return;
    const unsigned long handle = parse_signal_event(text, length);
    if (handle == 0)
        return;
    // A handle that is no event of this process means nobody waits for the signal: exit normally.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle's value comes as text from the environment
    if (!SetEvent(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle))))
        return;
    // Held here on purpose: whoever set the variable ends the process once it has seen the event.
    Sleep(INFINITE);
}

}  // namespace ksn::crashguard
