#pragma once
// A process-unique value made on first use, exactly once even when several threads ask at once, and
// ended by an at-exit action of the library (see at_exit.h) in priority order.
//
// A lifetime_object has no constructor: it relies on the zero filling of static storage. Declare it as a
// static or global variable (or a member of one); anywhere else its first use raises `fatal`.
//
//     ksn::lifetime::lifetime_object<std::wstring> display_name;  // at namespace scope
//     const std::wstring& name = display_name.get([] { return read_display_name(); }, 10);
//
// get() raises what the creation function raised on the first call and object_creation_error on every
// later one (there is no second attempt), and object_already_destroyed once the at-exit action ended it.

#include "framework/at_exit.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace ksn::lifetime {

namespace impl {

// The four 32-bit words of a lifetime object, in this order.
struct lifetime_words {
    void* value;          // the made value; null before it is made and after it ended; or the marker
    HANDLE* event_box;    // heap cell holding the manual-reset event users wait on
    std::uint32_t guard;  // must read 0: zero-filled static storage
    const void* ready;    // the object's own address once a value or the marker is published
};
static_assert(sizeof(void*) != 4 || sizeof(lifetime_words) == 16);

// Raises `fatal` (-1) when the guard word is not 0.
void check_static_storage(const lifetime_words& words);
// Steps before making: true for the one thread that must make the value; the others come back once a
// value or the marker is published.
bool begin_use(lifetime_words& words);
void publish(lifetime_words& words, void* value);
void publish_failure(lifetime_words& words) noexcept;
// The published value; raises object_already_destroyed or object_creation_error.
void* published_value(const lifetime_words& words);
// Takes the value out, leaving null.
void* take_value(lifetime_words& words) noexcept;
// Whether a value was published and its at-exit action has taken it out since.
bool ended(const lifetime_words& words) noexcept;

}  // namespace impl

template <class T>
class lifetime_object {
public:
    // The value, made with `make()` (which returns a T) by the first caller; the value is destroyed by
    // an at-exit action of the given priority.
    template <class Make>
    T& get(Make&& make, std::uint32_t priority) {
        impl::check_static_storage(words_);
        if (impl::begin_use(words_)) {
            try {
                auto value = std::make_unique<T>(std::forward<Make>(make)());
                register_at_exit_action(priority, [this] {
                    const std::unique_ptr<T> ended(static_cast<T*>(impl::take_value(words_)));
                });
                impl::publish(words_, value.release());
            } catch (...) {
                impl::publish_failure(words_);
                throw;
            }
        }
        return *static_cast<T*>(impl::published_value(words_));
    }

    // Whether the value was made and has been ended by its at-exit action since: a get() would raise
    // object_already_destroyed. For callers that drop their work then (a log entry at unload) and need
    // not raise and catch to learn it.
    bool ended() const noexcept { return impl::ended(words_); }

private:
    impl::lifetime_words words_;
};

}  // namespace ksn::lifetime
