#pragma once
// Case-insensitive comparison of option keys.

#include <cstddef>
#include <locale>
#include <string>

namespace ksn::nocase {

// Three-way comparison (-1, 0, 1). A length of -1 means up to the terminating zero; a largest count of -1
// means no limit. Under the classic locale only 'A'..'Z' fold; otherwise the locale's ctype facet folds.
// A missing text raises `fatal` (87).
int compare(const wchar_t* left, std::ptrdiff_t left_length, const wchar_t* right,
            std::ptrdiff_t right_length, std::ptrdiff_t largest_count, const std::locale& locale);

}  // namespace ksn::nocase

namespace ksn {

// Orders keys by nocase::compare under the process-wide locale in force when it was made.
class nocase_less {
public:
    nocase_less() = default;
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return nocase::compare(a.c_str(), static_cast<std::ptrdiff_t>(a.size()), b.c_str(),
                               static_cast<std::ptrdiff_t>(b.size()), -1, locale_) < 0;
    }

private:
    std::locale locale_;
};

}  // namespace ksn
