#include "framework/lifetime_object.h"

#include "framework/exceptions.h"
#include "framework/framework_errors.h"

#include <atomic>
#include <memory>

namespace ksn::lifetime::impl {

namespace {

// Its address marks a lifetime object whose creation failed; one for the whole module.
char creation_failed_marker;

// Gives atomic access to words that stay plain types, so the struct can live in zero-filled
// storage without a constructor.
template <class T>
std::atomic_ref<T> atomic(T& word) {
    return std::atomic_ref<T>(word);
}

// The object's own address: the words are its only member.
const void* owner(const lifetime_words& words) {
    return &words;
}

// The event wakes threads already waiting; the ready word lets later callers skip the event.
void signal_ready(lifetime_words& words) noexcept {
    if (HANDLE* box = atomic(words.event_box).load())
        SetEvent(*box);
    atomic(words.ready).store(owner(words));
}

}  // namespace

void check_static_storage(const lifetime_words& words) {
    if (atomic(const_cast<std::uint32_t&>(words.guard)).load() != 0) {
        throw exceptions::fatal(
            -1,
            "lifetime_object must be allocated on static memory (static or global variable or member of "
            "such a variable).");
    }
}

bool begin_use(lifetime_words& words) {
    if (atomic(words.ready).load() == owner(words))
        return false;
    HANDLE* box = atomic(words.event_box).load();
    bool maker = false;
    if (!box) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event)
            throw exceptions::error(static_cast<std::int32_t>(GetLastError()), "CreateEventW");
        auto cell = std::make_unique<HANDLE>(event);
        HANDLE* expected = nullptr;
        // If another thread was first, the exchange fails and leaves that thread's box in
        // `expected`.
        if (atomic(words.event_box).compare_exchange_strong(expected, cell.get())) {
            box = cell.release();
            maker = true;
            try {
                // Priority 0 comes after the higher ones, so the event is closed after values with
                // a higher priority have ended.
                register_at_exit_action(0, [box] {
                    const std::unique_ptr<HANDLE> ended(box);
                    CloseHandle(*ended);
                });
            } catch (...) {
                // Without the action the event outlives the module; the object itself still works.
            }
        } else {
            CloseHandle(event);
            box = expected;
        }
    }
    if (maker)
        return true;
    // The event is manual-reset, so one SetEvent releases every waiter, including those that
    // arrive later.
    WaitForSingleObject(*box, INFINITE);
    return false;
}

void publish(lifetime_words& words, void* value) {
    check_static_storage(words);
    atomic(words.value).store(value);
    signal_ready(words);
}

void publish_failure(lifetime_words& words) noexcept {
    atomic(words.value).store(static_cast<void*>(&creation_failed_marker));
    signal_ready(words);
}

void* published_value(const lifetime_words& words) {
    void* value = atomic(const_cast<void*&>(words.value)).load();
    if (!value)
        throw object_already_destroyed();
    if (value == &creation_failed_marker)
        throw object_creation_error();
    return value;
}

bool ended(const lifetime_words& words) noexcept {
    return atomic(const_cast<const void*&>(words.ready)).load() == owner(words) &&
           !atomic(const_cast<void*&>(words.value)).load();
}

void* take_value(lifetime_words& words) noexcept {
    void* value = atomic(words.value).exchange(nullptr);
    // The marker is no value of ours: leave it for later users to see.
    if (value == &creation_failed_marker) {
        atomic(words.value).store(value);
        return nullptr;
    }
    return value;
}

}  // namespace ksn::lifetime::impl
