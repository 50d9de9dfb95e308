#include "crashguard/dump_path.h"

#include <cwchar>

namespace ksn::crashguard {

namespace {

bool is_unc(const wchar_t* path) noexcept {
    // The tests run left to right and stop at the terminator, so a short string is not read past
    // its end.
    return path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?';
}

bool has_drive(const wchar_t* path) noexcept {
    return path[0] != L'\0' && path[1] == L':';
}

// The length of the root of `path`: "X:\" or "X:", "\\server\share\", "\", or nothing.
std::size_t root_length(const wchar_t* path) noexcept {
    if (has_drive(path))
        return path[2] == L'\\' ? 3 : 2;
    // Server and share together form the root, so ".." cannot climb out of the share.
    if (is_unc(path)) {
        std::size_t at = 2;
        for (int separators = 0; path[at] != L'\0'; ++at) {
            if (path[at] == L'\\' && ++separators == 2)
                return at + 1;
        }
        return at;
    }
    return path[0] == L'\\' ? 1 : 0;
}

// Resolves "." and ".." of `path` into `out` (capacity characters with the terminator); false when it
// does not fit.
bool canonicalize(const wchar_t* path, wchar_t* out, std::size_t capacity) noexcept {
    const std::size_t root = root_length(path);
    if (root + 1 > capacity)
        return false;
    std::wmemcpy(out, path, root);
    std::size_t length = root;
    const wchar_t* at = path + root;
    while (*at != L'\0') {
        const wchar_t* end = at;
        while (*end != L'\0' && *end != L'\\')
            ++end;
        const std::size_t size = static_cast<std::size_t>(end - at);
        const bool last = *end == L'\0';
        if (size == 1 && at[0] == L'.') {
            // dropped
        } else if (size == 2 && at[0] == L'.' && at[1] == L'.') {
            // Back to the previous component, never into the root.
            if (length > root) {
                // Steps over the trailing separator, then back to the one before it. For
                // "C:\a\..\b" the length goes from 5 to 3, and "b" then gives "C:\b".
                std::size_t back = length;
                if (out[back - 1] == L'\\')
                    --back;
                while (back > root && out[back - 1] != L'\\')
                    --back;
                length = back;
            }
        } else if (size != 0) {
            // Counts a separator and the terminator, even for a last component that gets no
            // separator. Empty components match no branch, so doubled backslashes collapse.
            if (length + size + 1 + 1 > capacity)
                return false;
            std::wmemcpy(out + length, at, size);
            length += size;
            if (!last)
                out[length++] = L'\\';
        }
        at = last ? end : end + 1;
    }
    out[length] = L'\0';
    return true;
}

}  // namespace

bool append_path(wchar_t* buffer, const wchar_t* part) noexcept {
    if (!is_unc(part)) {
        while (*part == L'\\')
            ++part;
    }
    wchar_t joined[2 * path_limit + 2];
    const std::size_t length = std::wcslen(buffer);
    const std::size_t added = std::wcslen(part);
    if (is_unc(part) || has_drive(part) || length == 0) {
        if (added + 1 > sizeof joined / sizeof joined[0])
            return false;
        std::wmemcpy(joined, part, added + 1);
    } else if (added == 0) {
        std::wmemcpy(joined, buffer, length + 1);
    } else {
        const bool separator = buffer[length - 1] != L'\\';
        if (length + 1 + added + 1 > sizeof joined / sizeof joined[0])
            return false;
        std::wmemcpy(joined, buffer, length + 1);
        std::size_t at = length;
        if (separator)
            joined[at++] = L'\\';
        std::wmemcpy(joined + at, part, added + 1);
    }
    wchar_t result[path_limit];
    if (!canonicalize(joined, result, path_limit))
        return false;
    std::wmemcpy(buffer, result, std::wcslen(result) + 1);
    return true;
}

}  // namespace ksn::crashguard
