#pragma once
// Structured-exception frames of our own on x86. g++ has no __try; these link a registration record into
// the thread's frame chain (FS:[0]) for the length of a call.

#include <windows.h>

namespace ksn::crashguard {

// Calls `work(context)`; if a structured exception is raised inside it and reaches this frame, the
// frames in between are unwound (their termination handlers run, call_finally's among them, as before an
// __except block), the call is abandoned and the answer is false. The exception's code goes to `code`
// when given. C++ objects in the abandoned frames are not destroyed: what must end there ends in a
// call_finally.
bool call_guarded(void (*work)(void*), void* context, DWORD* code = nullptr) noexcept;

// Calls `work(context)`, then `finally(context)`, also when a structured exception unwinds the call (as a
// __finally block).
void call_finally(void (*work)(void*), void (*finally)(void*), void* context) noexcept;

// Calls `work(context)` with a frame that continues execution after every continuable exception whose
// record satisfies `handles`, so that RaiseException returns; other exceptions pass on.
void call_continuing(void (*work)(void*), void* context, bool (*handles)(const EXCEPTION_RECORD&)) noexcept;

// A callable as the work of the two calls above.
template <class F>
bool guarded(F& work, DWORD* code = nullptr) noexcept {
    return call_guarded([](void* f) { (*static_cast<F*>(f))(); }, &work, code);
}

// Two callables for call_finally.
template <class W, class F>
void with_finally(W& work, F& finally) noexcept {
    struct both {
        W& work;
        F& finally;
    } calls{work, finally};
    call_finally([](void* c) { static_cast<both*>(c)->work(); },
                 [](void* c) { static_cast<both*>(c)->finally(); }, &calls);
}

}  // namespace ksn::crashguard
