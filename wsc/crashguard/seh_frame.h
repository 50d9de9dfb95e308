#pragma once
// Structured-exception frames of our own on x86. g++ has no __try; these link a registration record into
// the thread's frame chain (FS:[0]) for the length of a call.

#include <windows.h>

namespace ksn::crashguard {

// Calls `work(context)`; if a structured exception is raised inside it and reaches this frame, the
// call is abandoned (what it had on the stack is left as it was, as an __except block does) and the
// answer is false. The exception's code goes to `code` when given.
bool call_guarded(void (*work)(void*), void* context, DWORD* code = nullptr) noexcept;

// Calls `work(context)` with a frame that continues execution after every continuable exception whose
// record satisfies `handles`, so that RaiseException returns; other exceptions pass on.
void call_continuing(void (*work)(void*), void* context, bool (*handles)(const EXCEPTION_RECORD&)) noexcept;

// A callable as the work of the two calls above.
template <class F>
bool guarded(F& work, DWORD* code = nullptr) noexcept {
    return call_guarded([](void* f) { (*static_cast<F*>(f))(); }, &work, code);
}

}  // namespace ksn::crashguard
