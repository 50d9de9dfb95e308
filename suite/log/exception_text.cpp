#include "exception_text.h"

#include "ksn/exceptions/base.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace ksn::log {

namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

// The library's own exceptions carry a code; a system error carries its value.
std::int32_t code_of(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const exceptions::detail::base*>(&failure))
        return own->code();
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure))
        return system->code().value();
    return -1;
}

void describe_one(const std::exception& failure, std::string& text, int depth) {
    text += " [";
    text += type_name(typeid(failure));
    text += ", code ";
    text += std::to_string(code_of(failure));
    text += ": ";
    text += failure.what();
    text += ']';
    const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    if (!nested || !nested->nested_ptr() || depth >= 16)
        return;
    try {
        nested->rethrow_nested();
    } catch (const std::exception& inner) {
        describe_one(inner, text, depth + 1);
    } catch (...) {
        text += " [unknown exception]";
    }
}

}  // namespace

std::string describe_exception(const std::exception& failure) {
    std::string text;
    describe_one(failure, text, 0);
    return text;
}

}  // namespace ksn::log
