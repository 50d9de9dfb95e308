#include "ksn/generic/strings/nocase.h"

#include "framework/exceptions.h"

#include <algorithm>
#include <cwchar>

namespace ksn::nocase {

int compare(const wchar_t* left, std::ptrdiff_t left_length, const wchar_t* right,
            std::ptrdiff_t right_length, std::ptrdiff_t largest_count, const std::locale& locale) {
    if (!left)
        throw exceptions::fatal(87, "nocase::compare left nullparam");
    if (!right)
        throw exceptions::fatal(87, "nocase::compare right nullparam");
    const std::size_t left_size =
        left_length == -1 ? std::wcslen(left) : static_cast<std::size_t>(left_length);
    const std::size_t right_size =
        right_length == -1 ? std::wcslen(right) : static_cast<std::size_t>(right_length);
    const std::size_t shorter = std::min(left_size, right_size);
    const std::size_t count =
        largest_count == -1 ? shorter : std::min(shorter, static_cast<std::size_t>(largest_count));

    const bool classic = locale == std::locale::classic();
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    const auto fold = [&](wchar_t c) -> std::uint16_t {
        if (classic)
            return static_cast<std::uint16_t>(c >= L'A' && c <= L'Z' ? c + 32 : c);
        return static_cast<std::uint16_t>(ctype.tolower(c));
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t a = fold(left[i]);
        const std::uint16_t b = fold(right[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (left_size == right_size)
        return 0;
    if (largest_count != -1 && shorter >= static_cast<std::size_t>(largest_count))
        return 0;
    return left_size < right_size ? -1 : 1;
}

}  // namespace ksn::nocase
