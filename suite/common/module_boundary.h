#pragma once
// A suite module's side of a module boundary: what a call raises is caught here and answered in the
// caller's module_failure instead (no exception crosses into the caller's runtime).

#include "ksn/mi/module.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ksn::suite {

inline void put_failure(mi::module_failure* failure, mi::module_failure::kind_type kind, std::int32_t code,
                        const char* message) noexcept {
    if (!failure)
        return;
    failure->kind = kind;
    failure->code = code;
    const std::size_t length = std::min(std::strlen(message), sizeof(failure->message) - 1);
    std::memcpy(failure->message, message, length);
    failure->message[length] = '\0';
}

// The text a system error was raised with: its what() less the ": <system message>" that it appends.
inline std::string raised_text(const std::system_error& error) {
    std::string text = error.what();
    const std::string appended = ": " + error.code().message();
    if (text.size() >= appended.size() &&
        text.compare(text.size() - appended.size(), appended.size(), appended) == 0)
        text.resize(text.size() - appended.size());
    return text;
}

// Runs `call`, answering its result, or `failed` with `*failure` filled when it raises.
template <class Result, class Call>
Result guarded(mi::module_failure* failure, Result failed, Call&& call) noexcept {
    try {
        return call();
    } catch (const std::invalid_argument& error) {
        put_failure(failure, mi::module_failure::invalid_argument, 0, error.what());
    } catch (const std::system_error& error) {
        try {
            if (error.code().category() == std::system_category())
                put_failure(failure, mi::module_failure::system_error, error.code().value(),
                            raised_text(error).c_str());
            else
                put_failure(failure, mi::module_failure::other, error.code().value(), error.what());
        } catch (...) {
            put_failure(failure, mi::module_failure::bad_alloc, 0, "std::bad_alloc");
        }
    } catch (const std::bad_alloc& error) {
        put_failure(failure, mi::module_failure::bad_alloc, 0, error.what());
    } catch (const std::exception& error) {
        put_failure(failure, mi::module_failure::other, 0, error.what());
    } catch (...) {
        put_failure(failure, mi::module_failure::other, 0, "unknown exception");
    }
    return failed;
}

}  // namespace ksn::suite
