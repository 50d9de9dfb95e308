#pragma once
// The library's exceptions: every failure is raised as one of these, and `run` turns the one that ends a
// call into its exit code. Their common part, `detail::base`, is shared with the log module.

#include "ksn/exceptions/base.h"

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

namespace ksn::exceptions {

namespace detail {

// Message builders with Microsoft printf semantics (wide %s is a wide string, %p is upper-case hex). The
// wide form returns the UTF-8 encoding of the formatted text. A format that cannot be formatted gives "".
std::string format_message(const char* format, ...);
std::string format_message(const wchar_t* format, ...);

// Arguments travel through C varargs: only scalars and pointers may be passed.
template <class... Args>
constexpr bool printf_arguments = ((std::is_scalar_v<std::decay_t<Args>>)&&...);

}  // namespace detail

// An operation failed.
class error : public detail::base {
public:
    template <class... Args>
    [[gnu::noinline]] explicit error(const char* format, Args... args)
        : base(__builtin_return_address(0), -1, detail::format_message(format, args...)) {
        static_assert(detail::printf_arguments<Args...>);
    }
    template <class... Args>
    [[gnu::noinline]] error(std::int32_t code, const char* format, Args... args)
        : base(__builtin_return_address(0), code, detail::format_message(format, args...)) {
        static_assert(detail::printf_arguments<Args...>);
    }
    template <class... Args>
    [[gnu::noinline]] explicit error(const wchar_t* format, Args... args)
        : base(__builtin_return_address(0), -1, detail::format_message(format, args...)) {
        static_assert(detail::printf_arguments<Args...>);
    }
    template <class... Args>
    [[gnu::noinline]] error(std::int32_t code, const wchar_t* format, Args... args)
        : base(__builtin_return_address(0), code, detail::format_message(format, args...)) {
        static_assert(detail::printf_arguments<Args...>);
    }
    [[gnu::noinline]] explicit error(std::int32_t code) : base(__builtin_return_address(0), code, {}) {}

protected:
    // For the fixed-message classes, which take the raise site themselves.
    error(const void* raise_site, std::int32_t code, std::string message)
        : base(raise_site, code, std::move(message)) {}
};

// A broken precondition, or a failure after which nothing sensible can go on. Handlers that survive
// operation failures catch `error` only, so a `fatal` always reaches `run`.
class fatal : public detail::base {
public:
    template <class... Args>
    [[gnu::noinline]] explicit fatal(const char* format, Args... args)
        : base(__builtin_return_address(0), -1, detail::format_message(format, args...)) {
        static_assert(detail::printf_arguments<Args...>);
    }
    template <class... Args>
    [[gnu::noinline]] fatal(std::int32_t code, const char* format, Args... args)
        : base(__builtin_return_address(0), code, detail::format_message(format, args...)) {
        static_assert(detail::printf_arguments<Args...>);
    }

protected:
    fatal(const void* raise_site, std::int32_t code, std::string message)
        : base(raise_site, code, std::move(message)) {}
};

// A delay-loaded library could not be found or loaded.
class delay_load_failed : public error {
public:
    [[gnu::noinline]] explicit delay_load_failed(const char* dll_name)
        : error(__builtin_return_address(0), -1,
                detail::format_message("Could not delay load dll: %s", dll_name)) {}
};

// Raises, around the exception being handled, an `error` (code -1) whose message is the operation's name;
// the handled exception travels inside it (std::nested_exception).
[[noreturn]] void raise_nested(const char* operation);

// Where a failure must not escape: turns a caught `error` into a `fatal` with the same code and message,
// for the caller to raise and drop at once.
fatal to_fatal(const error& failure);

}  // namespace ksn::exceptions
