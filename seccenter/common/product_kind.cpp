/*
 * Translates between product kinds and their two-letter names; parsing compares against the output
 * of kind_name, so both directions share one spelling.
 */
#include "product_kind.h"

namespace seccenter {

namespace {

wchar_t fold(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

}  // namespace

const wchar_t* kind_name(product_kind kind) {
    switch (kind) {
        case product_kind::av:
            return L"av";
        case product_kind::as:
            return L"as";
        case product_kind::fw:
            return L"fw";
    }
    return L"?";
}

std::optional<product_kind> kind_from_name(const std::wstring& name) {
    for (const product_kind kind : all_kinds) {
        const std::wstring expected = kind_name(kind);
        // The size test comes first so that an empty or one-letter name is never indexed; "Av"
        // folds to "av" and matches.
        if (name.size() == expected.size() && fold(name[0]) == expected[0] && fold(name[1]) == expected[1])
            return kind;
    }
    return std::nullopt;
}

}  // namespace seccenter
