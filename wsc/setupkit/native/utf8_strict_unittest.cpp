// The decoder of native builds against the system's own (MultiByteToWideChar with MB_ERR_INVALID_CHARS):
// both must accept and refuse the same bytes and give the same UTF-16 text.
#include "setupkit/native/utf8_strict.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>

namespace ksn::setupkit::native {
namespace {

// The system's answer: the text, or false when it refuses.
bool system_decoding(const std::string& bytes, std::wstring& text) {
    text.clear();
    if (bytes.empty())
        return true;
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0)
        return false;
    text.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        text.data(), size);
    return true;
}

void expect_same(const std::string& bytes) {
    std::wstring ours, theirs;
    const bool our_answer = utf8_to_utf16(bytes.data(), bytes.size(), ours);
    const bool their_answer = system_decoding(bytes, theirs);
    ASSERT_EQ(our_answer, their_answer) << testing::PrintToString(bytes);
    if (our_answer) {
        ASSERT_EQ(ours, theirs) << testing::PrintToString(bytes);
    }
}

TEST(Utf8StrictTest, AgreesWithTheSystemOnTheBoundaries) {
    const char* cases[] = {
        "plain",
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\xA0\x80",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xF0\x8F\xBF\xBF",  // overlong forms
        "\xED\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xEE\x80\x80",  // around the surrogates
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\xFE",  // beyond U+10FFFF
        "\x80",
        "\xBF",
        "a\x80",
        "\xC2",
        "\xE2\x82",
        "\xF0\x9D\x84",
        "\xC2 ",
        "\xE2\x82 ",  // stray, truncated
        "\xEF\xBB\xBF",
        "\xEF\xBF\xBE",
    };
    for (const char* bytes : cases)
        expect_same(bytes);
    expect_same(std::string("a\0b", 3));
}

TEST(Utf8StrictTest, AgreesWithTheSystemOnRandomBytes) {
    std::mt19937 random(20261218);
    // Bytes drawn mostly from the lead and continuation ranges, where the decoders can differ.
    const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                      0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x00, 0xBB};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 7 + 1, '\0');
        for (char& c : bytes)
            c = static_cast<char>(alphabet[random() % sizeof(alphabet)]);
        expect_same(bytes);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
}  // namespace ksn::setupkit::native
