#include "wql_query.h"

#include <cwctype>

namespace seccenter {

namespace {

class reader {
public:
    explicit reader(const std::wstring& text) : text_(text) {}

    void skip_spaces() {
        while (at_ < text_.size() && std::iswspace(text_[at_]))
            ++at_;
    }
    bool done() {
        skip_spaces();
        return at_ == text_.size();
    }
    // A keyword (any letter case) followed by a space or the end.
    bool keyword(const wchar_t* word) {
        skip_spaces();
        std::size_t i = 0;
        for (; word[i]; ++i) {
            if (at_ + i >= text_.size() || std::towupper(text_[at_ + i]) != std::towupper(word[i]))
                return false;
        }
        // Without this check "FROMAntiVirusProduct" would be read as FROM followed by a class
        // name.
        if (at_ + i < text_.size() && !std::iswspace(text_[at_ + i]))
            return false;
        at_ += i;
        return true;
    }
    bool symbol(wchar_t c) {
        skip_spaces();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Takes letters, digits and underscores; an empty result means that no name starts here, which
    // the callers test for.
    std::wstring name() {
        skip_spaces();
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::iswalnum(text_[at_]) || text_[at_] == L'_'))
            ++at_;
        return text_.substr(start, at_ - start);
    }
    std::optional<wql_condition> value(wql_condition condition) {
        skip_spaces();
        if (at_ < text_.size() && (text_[at_] == L'\'' || text_[at_] == L'"')) {
            const wchar_t quote = text_[at_++];
            std::wstring value;
            for (;; ++at_) {
                // The text ended before the closing quote.
                if (at_ == text_.size())
                    return std::nullopt;
                // A backslash makes the next character literal, so \' adds a quote instead of
                // ending the string. The continue still runs the loop's ++at_, which steps past
                // the escaped character.
                if (text_[at_] == L'\\' && at_ + 1 < text_.size()) {
                    value += text_[++at_];
                    continue;
                }
                if (text_[at_] == quote)
                    break;
                value += text_[at_];
            }
            ++at_;
            condition.value = value;
            condition.quoted = true;
            return condition;
        }
        std::wstring word = name();
        if (word.empty())
            return std::nullopt;
        // Upper case lets this check and satisfies compare with "TRUE" and "FALSE" exactly.
        for (wchar_t& c : word)
            c = static_cast<wchar_t>(std::towupper(c));
        bool digits = true;
        for (const wchar_t c : word)
            digits = digits && std::iswdigit(c);
        if (!digits && word != L"TRUE" && word != L"FALSE")
            return std::nullopt;
        condition.value = word;
        return condition;
    }

private:
    // Held by reference: the text has to outlive the reader.
    const std::wstring& text_;
    std::size_t at_ = 0;
};

bool same_text(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    }
    return true;
}

}  // namespace

std::optional<wql_query> parse_wql(const std::wstring& text) {
    reader in(text);
    if (!in.keyword(L"SELECT"))
        return std::nullopt;
    wql_query query;
    if (!in.symbol(L'*')) {
        do {
            std::wstring property = in.name();
            if (property.empty())
                return std::nullopt;
            query.properties.push_back(std::move(property));
        } while (in.symbol(L','));
    }
    if (!in.keyword(L"FROM"))
        return std::nullopt;
    query.class_name = in.name();
    if (query.class_name.empty())
        return std::nullopt;
    if (in.done())
        return query;
    if (!in.keyword(L"WHERE"))
        return std::nullopt;
    wql_condition condition;
    condition.property = in.name();
    if (condition.property.empty() || !in.symbol(L'='))
        return std::nullopt;
    query.where = in.value(condition);
    if (!query.where || !in.done())
        return std::nullopt;
    return query;
}

bool satisfies(const wql_condition& condition, const std::wstring* value, bool boolean) {
    if (!value)
        return false;  // a null property equals nothing
    // Truth is compared, not text: a condition of 1 matches a stored -1, since both mean true.
    if (boolean) {
        const bool wanted = condition.value == L"TRUE" ||
                            (!condition.quoted && condition.value != L"FALSE" && condition.value != L"0");
        return (*value != L"0") == wanted;
    }
    if (condition.quoted)
        return same_text(*value, condition.value);
    // A number against a number's decimal text, leading zeros aside.
    auto trimmed = [](const std::wstring& digits) {
        // "0266240" becomes "266240" and "000" becomes "0". Working on text means that long digit
        // strings cannot overflow.
        const std::size_t first = digits.find_first_not_of(L'0');
        return first == std::wstring::npos ? std::wstring(L"0") : digits.substr(first);
    };
    return same_text(trimmed(*value), trimmed(condition.value));
}

}  // namespace seccenter
