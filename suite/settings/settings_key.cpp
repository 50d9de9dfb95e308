/*
 * Turns a settings key into a registry subkey and value name by working on the text alone; the
 * registry is not touched. `locate` splits the key, checks all its parts and only then joins them,
 * and its rejections are raised as std::invalid_argument, quoting the key in UTF-8 unless it is
 * null.
 */
#include "settings_key.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ksn::settings {

namespace {

constexpr std::wstring_view provider_root = L"***ProviderINI***";

std::string to_utf8(std::wstring_view text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                            nullptr, nullptr);
    return result;
}

[[noreturn]] void bad_key(std::wstring_view key, const char* why) {
    throw std::invalid_argument("bad settings key '" + to_utf8(key) + "': " + why);
}

}  // namespace

registry_location locate(const wchar_t* key, const wchar_t* provider) {
    if (!key)
        throw std::invalid_argument("settings key is null");
    const std::wstring_view text(key);
    const std::size_t separator = text.find(L"://");
    if (separator == std::wstring_view::npos || separator == 0)
        bad_key(text, "no scheme");

    std::vector<std::wstring_view> parts{text.substr(0, separator)};
    std::wstring_view path = text.substr(separator + 3);
    for (;;) {
        const std::size_t slash = path.find(L'/');
        // Without a further slash this takes the whole rest. A trailing slash leaves an empty last
        // part, which is refused below.
        parts.push_back(path.substr(0, slash));
        if (slash == std::wstring_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    if (parts.size() < 4)
        bad_key(text, "expected scheme://root/section/name");
    for (const auto part : parts) {
        if (part.empty())
            bad_key(text, "empty part");
        // A backslash would add a registry level that the key's slashes do not show.
        if (part.find(L'\\') != std::wstring_view::npos)
            bad_key(text, "backslash in a part");
    }

    registry_location location;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0)
            location.subkey += L'\\';
        if (i == 1 && parts[i] == provider_root) {
            if (!provider || !*provider || std::wstring_view(provider).find(L'\\') != std::wstring_view::npos)
                bad_key(text, "provider key without a valid provider name");
            location.subkey += L"providers\\";
            location.subkey += provider;
        } else {
            location.subkey += parts[i];
        }
    }
    location.value_name = parts.back();
    return location;
}

}  // namespace ksn::settings
