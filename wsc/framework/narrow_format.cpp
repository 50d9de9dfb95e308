/*
 * Formats a narrow printf format when a wide-string argument holds non-ASCII text, and otherwise
 * answers nothing. The format is walked twice over separate copies of the argument list: the first
 * pass checks that every conversion is one the parser takes and looks for such text, the second
 * builds the result. Each conversion is parsed into its parts, its arguments are fetched in order,
 * and the C runtime formats it alone; wide strings become UTF-8 first. Both passes must fetch the
 * same arguments, since one skipped or misread argument would shift all later ones.
 */
#include "framework/narrow_format.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace ksn::exceptions::detail {

namespace {

// One conversion of a format, split where a string conversion is rewritten: `head` is "%", the flags and
// the width ("*" when it comes from an argument), `precision` the text after the width ("", ".3", ".*").
struct conversion {
    // The kind decides which type va_arg reads, so it must match what the caller passed: integer
    // reads an int, long_integer a long long, floating a double and the rest a pointer.
    enum class kind { integer, long_integer, floating, pointer, narrow_string, wide_string };
    std::string head;
    std::string precision;
    std::string length_and_type;
    kind what = kind::integer;
    bool width_star = false;
    bool precision_star = false;

    // For %-8.3ls the parts are %-8, .3 and s, so this gives %-8.3s.
    std::string directive() const { return head + precision + length_and_type; }
};

// Digits, or one '*', starting at format[at].
std::size_t skip_count(const char* format, std::size_t at, bool& star) {
    if (format[at] == '*') {
        star = true;
        return at + 1;
    }
    // With no digits the position comes back unchanged, which leaves an absent width empty.
    while (format[at] >= '0' && format[at] <= '9')
        ++at;
    return at;
}

// The conversion starting at format[at] (just after '%'), or nothing when it is not one this takes.
std::optional<conversion> parse_conversion(const char* format, std::size_t& at) {
    conversion result;
    const std::size_t begin = at;
    // strchr also finds the terminating zero, so the end of the format has to be tested first or
    // the loop would run past it.
    while (format[at] && std::strchr("-+ #0", format[at]))
        ++at;
    at = skip_count(format, at, result.width_star);
    result.head = "%" + std::string(format + begin, at - begin);
    if (format[at] == '.') {
        // The dot stays in the text, so a lone dot differs from no precision: it means zero, while
        // an empty text means none.
        const std::size_t precision_begin = at;
        at = skip_count(format, at + 1, result.precision_star);
        result.precision.assign(format + precision_begin, at - precision_begin);
    }
    const std::size_t length_begin = at;
    bool wide = false;
    bool narrow = false;
    bool long_integer = false;
    // Longer prefixes are tried before their own beginnings: with l tried first, %lld would leave
    // the second l as the type and be refused.
    if (std::strncmp(format + at, "I64", 3) == 0 || std::strncmp(format + at, "ll", 2) == 0) {
        long_integer = true;
        at += format[at] == 'I' ? 3 : 2;
    } else if (std::strncmp(format + at, "I32", 3) == 0) {
        at += 3;
    } else if (std::strncmp(format + at, "hh", 2) == 0) {
        narrow = true;
        at += 2;
    } else if (format[at] == 'l' || format[at] == 'w') {
        wide = true;
        ++at;
    } else if (format[at] == 'h') {
        narrow = true;
        ++at;
    } else if (format[at] == 'I') {
        ++at;  // pointer-sized: 32 bits here
    }
    const char type = format[at];
    if (!type)
        return std::nullopt;
    ++at;
    result.length_and_type.assign(format + length_begin, at - length_begin);
    switch (type) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            // A plain l leaves the value an int, since long has 32 bits on Windows; only I64 and
            // ll read eight bytes.
            result.what = long_integer ? conversion::kind::long_integer : conversion::kind::integer;
            return result;
        case 'c':
        case 'C':
            if (long_integer)
                return std::nullopt;
            result.what = conversion::kind::integer;  // promoted to int, wide or narrow
            return result;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (wide || narrow || long_integer)
                return std::nullopt;
            result.what = conversion::kind::floating;
            return result;
        case 'p':
            result.what = conversion::kind::pointer;
            return result;
        case 's':
        case 'S':
            if (long_integer)
                return std::nullopt;
            // In a narrow format %S is wide and %hS narrow.
            result.what = wide || (type == 'S' && !narrow) ? conversion::kind::wide_string
                                                           : conversion::kind::narrow_string;
            // Both are written from narrow text: the wide one once it has become UTF-8.
            result.length_and_type = "s";
            return result;
        default:
            return std::nullopt;  // %n, %Z and the rest
    }
}

template <class... Values>
std::string format_one(const std::string& directive, Values... values) {
    // The first call only measures. The second fills exactly that many characters, without room
    // for a terminator, which _snprintf accepts: it returns the count when the text just fits. An
    // empty result and a formatting failure both give an empty string.
    const int length = _scprintf(directive.c_str(), values...);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    const int written = _snprintf(text.data(), text.size(), directive.c_str(), values...);
    if (written < 0)
        return {};
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// The value with its width and precision arguments, formatted through `directive`.
template <class Value>
std::string format_with_stars(const std::string& directive, const std::vector<int>& stars, Value value) {
    // The runtime takes star values as int arguments ahead of the value, width before precision,
    // so their number picks the call.
    switch (stars.size()) {
        case 1:
            return format_one(directive, stars[0], value);
        case 2:
            return format_one(directive, stars[0], stars[1], value);
        default:
            return format_one(directive, value);
    }
}

// Null counts as ASCII, so a null argument alone never triggers the rewriting.
bool is_ascii(const wchar_t* text) {
    for (; text && *text; ++text) {
        if (*text > 0x7F)
            return false;
    }
    return true;
}

std::string utf8_of(const wchar_t* text, std::size_t count) {
    if (count == 0)
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), result.data(), size, nullptr, nullptr);
    return result;
}

// Walks the format once: with `out` null it only answers whether a wide-string argument holds non-ASCII
// text; otherwise it builds the whole result into `out`. False for a format it does not take.
bool walk(const char* format, va_list arguments, std::string* out, bool& non_ascii) {
    for (std::size_t at = 0; format[at];) {
        if (format[at] != '%') {
            const std::size_t next = std::strcspn(format + at, "%");
            if (out)
                out->append(format + at, next);
            at += next;
            continue;
        }
        ++at;
        if (format[at] == '%') {
            if (out)
                out->push_back('%');
            ++at;
            continue;
        }
        const auto c = parse_conversion(format, at);
        if (!c)
            return false;
        int width = 0;
        // Stays negative when the format gives no precision; a negative star argument likewise
        // means no limit on a wide string.
        int precision = -1;
        // Star arguments come before the value in the list, width first, and have to be taken even
        // in the looking pass to keep the list in step.
        if (c->width_star)
            width = va_arg(arguments, int);
        if (c->precision_star)
            precision = va_arg(arguments, int);
        else if (!c->precision.empty())
            precision = std::atoi(c->precision.c_str() + 1);
        std::vector<int> stars;
        if (c->width_star)
            stars.push_back(width);
        if (c->precision_star)
            stars.push_back(precision);
        const std::string directive = c->directive();
        std::string text;
        switch (c->what) {
            case conversion::kind::integer:
                text = format_with_stars(directive, stars, va_arg(arguments, int));
                break;
            case conversion::kind::long_integer:
                text = format_with_stars(directive, stars, va_arg(arguments, long long));
                break;
            case conversion::kind::floating:
                text = format_with_stars(directive, stars, va_arg(arguments, double));
                break;
            case conversion::kind::pointer:
                text = format_with_stars(directive, stars, va_arg(arguments, void*));
                break;
            case conversion::kind::narrow_string:
                text = format_with_stars(directive, stars, va_arg(arguments, const char*));
                break;
            case conversion::kind::wide_string: {
                const wchar_t* wide = va_arg(arguments, const wchar_t*);
                if (!is_ascii(wide))
                    non_ascii = true;
                if (!out)
                    break;
                // The runtime formats the null itself, with the narrow directive and its stars, so
                // wcslen never reads through it.
                if (!wide) {
                    text = format_with_stars(directive, stars, static_cast<const char*>(nullptr));
                    break;
                }
                // The precision counts characters of the wide text: it cuts that text, not its UTF-8.
                std::size_t count = std::wcslen(wide);
                if (precision >= 0 && static_cast<std::size_t>(precision) < count)
                    count = static_cast<std::size_t>(precision);
                // With %.1ls and a text of U+00E9 followed by a, the count is 1 and the result two
                // bytes; a precision left in the directive would cut the UTF-8 after its first
                // byte.
                const std::string utf8 = utf8_of(wide, count);
                // The precision is already spent, so the directive is rebuilt from the head alone
                // and only a width star goes along.
                std::vector<int> width_only;
                if (c->width_star)
                    width_only.push_back(width);
                text = format_with_stars(c->head + "s", width_only, utf8.c_str());
                break;
            }
        }
        if (out)
            out->append(text);
    }
    return true;
}

}  // namespace

std::optional<std::string> format_with_utf8_wide_strings(const char* format, va_list arguments) {
    if (!format)
        return std::nullopt;
    bool non_ascii = false;
    va_list looking;
    // Walking uses up a va_list, so each pass gets its own copy and the caller's list remains
    // where it was.
    va_copy(looking, arguments);
    const bool known = walk(format, looking, nullptr, non_ascii);
    va_end(looking);
    if (!known || !non_ascii)
        return std::nullopt;
    std::string text;
    va_list formatting;
    va_copy(formatting, arguments);
    walk(format, formatting, &text, non_ascii);
    va_end(formatting);
    return text;
}

}  // namespace ksn::exceptions::detail
