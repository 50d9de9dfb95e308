/*
 * Checks what a raised exception carries: its code, its UTF-8 message, the address it was made at
 * and, where it has one, the exception behind it. The formatting tests build a temporary and read
 * it within one expression, so the pointer from what() does not outlive its owner. The later tests
 * throw for real inside nested try blocks, because error and fatal are siblings under detail::base
 * and a handler for one must let the other pass.
 */
#include "framework/exceptions.h"

#include "framework/at_exit_action_node.h"
#include "framework/framework_errors.h"

#include <gtest/gtest.h>

#include <new>

namespace ksn::exceptions {
namespace {

using lifetime::impl::at_exit_action_node;

TEST(ExceptionsTest, ConstructionFormsSetCodeAndMessage) {
    EXPECT_EQ(error("plain %d", 7).code(), -1);
    EXPECT_STREQ(error("plain %d", 7).what(), "plain 7");
    // An integer in first place selects the constructor that takes a code; a format alone gives
    // -1.
    EXPECT_EQ(error(5, "call not allowed").code(), 5);
    EXPECT_STREQ(error(5, "call not allowed").what(), "call not allowed");
    EXPECT_STREQ(error(L"wide %s and %hs", L"text", "narrow").what(), "wide text and narrow");
    // 0x80070002 does not fit a signed 32-bit integer. The parameter conversion keeps its bits, so
    // code() gives -2147024894, and the cast on the expected side does the same.
    EXPECT_EQ(error(0x80070002, L"hr").code(), static_cast<std::int32_t>(0x80070002));
    // A lone number selects the code-only constructor, which leaves the message empty.
    EXPECT_STREQ(error(1223).what(), "");
    EXPECT_EQ(error(1223).code(), 1223);
    EXPECT_EQ(fatal("x").code(), -1);
    const fatal to_prod_state(160, "to_prod_state %ls", L"maybe");
    EXPECT_EQ(to_prod_state.code(), 160);
    EXPECT_STREQ(to_prod_state.what(), "to_prod_state maybe");
}

// The eight digits of %p come from a 32-bit pointer: 0xABCDEF has six digits and gets two leading
// zeros.
TEST(ExceptionsTest, FormatsFollowMicrosoftSemantics) {
    // %p prints eight upper-case hex digits; wide %s takes a wide string.
    EXPECT_STREQ(error("%p", reinterpret_cast<void*>(0xABCDEF)).what(), "00ABCDEF");
    EXPECT_STREQ(error(L"[%s]", L"w").what(), "[w]");
    EXPECT_STREQ(error("[%ls]", L"w").what(), "[w]");
}

// The three characters take two, three and four bytes in UTF-8. The last lies above U+FFFF, so
// with 16-bit wchar_t it arrives as a surrogate pair that must become one sequence, not two.
TEST(ExceptionsTest, WideArgumentsBecomeUtf8) {
    const error failure(L"name %ls", L"\u00e9\u4e2d\U0001F600");
    EXPECT_STREQ(failure.what(), "name \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

// A narrow format's wide-string arguments enter the message as UTF-8 as well; the other conversions of
// the same format keep their Microsoft semantics, and ASCII-only messages come out as msvcrt makes them.
TEST(ExceptionsTest, NarrowFormatsTakeNonAsciiWideArgumentsAsUtf8) {
    const std::wstring text = L"stra\u00dfe_\u65e5\u672c";  // straße_日本
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the next letter is an e.
    const std::string utf8 =
        "stra\xC3\x9F"
        "e_\xE6\x97\xA5\xE6\x9C\xAC";
    EXPECT_EQ(fatal(87, "run: %ls", text.c_str()).what(), "run: " + utf8);
    EXPECT_EQ(error("%ws|%S|%hs", text.c_str(), text.c_str(), "narrow").what(),
              utf8 + "|" + utf8 + "|narrow");
    // Precision counts wide characters; width pads the result.
    EXPECT_EQ(std::string(error("[%.5ls][%-14ls][%.*ls]", text.c_str(), L"\u00e9", 2, text.c_str()).what()),
              "[stra\xC3\x9F][\xC3\xA9            ][st]");
    // Arguments of different sizes follow the wide string, so one read at the wrong size would
    // shift those after it. %*d takes 4 as the width and 7 as the value, giving three spaces and
    // 7; %% takes no argument, so the last %ls still gets "a".
    EXPECT_EQ(error("%ls %d %5.2f %p %I64d %*d %x %c %s %% %ls", text.c_str(), -3, 1.5,
                    reinterpret_cast<void*>(0xABCDEF), 1234567890123LL, 4, 7, 255, 'z', "n", L"a")
                  .what(),
              utf8 + " -3  1.50 00ABCDEF 1234567890123    7 ff z n % a");
    EXPECT_STREQ(error("%ls", static_cast<const wchar_t*>(nullptr)).what(), "(null)");
    EXPECT_STREQ(error("%ls %d", L"ascii", 5).what(), "ascii 5");
}

TEST(ExceptionsTest, EmptyResultGivesEmptyMessage) {
    EXPECT_STREQ(error("").what(), "");
    EXPECT_STREQ(error(L"").what(), "");
    // The cast picks the narrow constructor; a bare nullptr would fit the narrow and the wide form
    // equally and not compile. A null format gives an empty message.
    EXPECT_STREQ(error(static_cast<const char*>(nullptr)).what(), "");
}

// Kept out of line so that the constructor's return address lies in this function's own code.
// Inlined into the test, it would lie in the test body and the distance check would mean nothing.
[[gnu::noinline]] error make_error_here() {
    return error("x");
}

TEST(ExceptionsTest, RaiseSitePointsIntoTheRaiser) {
    const error failure = make_error_here();
    const auto site = reinterpret_cast<std::uintptr_t>(failure.raise_site());
    const auto raiser = reinterpret_cast<std::uintptr_t>(&make_error_here);
    // The constructor is never inlined, so the site lies in the raising function, not the constructor.
    EXPECT_GT(site, raiser);
    // The difference is unsigned and the check above has ruled out a lower site. 256 bytes is a
    // generous bound for a function this small.
    EXPECT_LT(site - raiser, 256u) << std::hex << site << " vs " << raiser;
}

TEST(ExceptionsTest, CopiesOwnTheirMessage) {
    auto original = std::make_unique<error>(3, "copied %s", "text");
    const error copy = *original;
    // Read before the reset, which destroys the original; from then on the copy has to stand on
    // its own string.
    const void* site = original->raise_site();
    original.reset();
    EXPECT_STREQ(copy.what(), "copied text");
    EXPECT_EQ(copy.code(), 3);
    EXPECT_EQ(copy.raise_site(), site);
}

TEST(ExceptionsTest, FixedMessages) {
    EXPECT_STREQ(delay_load_failed("ksnProperty.dll").what(), "Could not delay load dll: ksnProperty.dll");
    EXPECT_STREQ(mi::load_dll_imports_failed().what(), "Could not load dll imports");
    EXPECT_STREQ(lifetime::object_already_destroyed().what(), "Object was already destroyed");
    EXPECT_STREQ(lifetime::object_creation_error().what(), "Object creation failed");
    EXPECT_EQ(lifetime::object_creation_error().code(), -1);
    EXPECT_STREQ(
        at_exit_action_node::action_failed_exception().what(),
        "ksn::lifetime::impl::at_exit_action_node::action_failed_exception::action_failed_exception: "
        "atexit action throws exception!");
}

TEST(ExceptionsTest, ActionFailedIsFatalAndCarriesTheCause) {
    bool caught_as_error = false;
    try {
        try {
            try {
                throw std::runtime_error("inner");
            } catch (...) {
                // Thrown while the runtime_error is still being handled; the constructor gets no
                // argument, so the cause can only come from the exception in flight.
                throw at_exit_action_node::action_failed_exception();
            }
        } catch (const error&) {
            caught_as_error = true;
        }
    } catch (const fatal& failure) {
        const auto& action_failed =
            dynamic_cast<const at_exit_action_node::action_failed_exception&>(failure);
        // Stops the test on a null pointer, because std::rethrow_exception must not be given one.
        ASSERT_TRUE(action_failed.captured());
        EXPECT_THROW(std::rethrow_exception(action_failed.captured()), std::runtime_error);
    }
    EXPECT_FALSE(caught_as_error);
}

TEST(ExceptionsTest, NestedErrorCarriesTheHandledException) {
    try {
        try {
            throw error(1314, "privilege");
        } catch (...) {
            raise_nested("RunningUnderAdminAccount");
        }
    } catch (const detail::base& failure) {
        EXPECT_EQ(failure.code(), -1);
        EXPECT_STREQ(failure.what(), "RunningUnderAdminAccount");
        EXPECT_NE(dynamic_cast<const error*>(&failure), nullptr);
        // detail::base and std::nested_exception are unrelated types, so only dynamic_cast can
        // cross from one to the other through the thrown object. The pointer is good only inside
        // this handler.
        const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
        ASSERT_NE(nested, nullptr);
        try {
            nested->rethrow_nested();
            ADD_FAILURE() << "nothing nested";
        } catch (const error& inner) {
            EXPECT_EQ(inner.code(), 1314);
            EXPECT_STREQ(inner.what(), "privilege");
        }
    }
}

TEST(ExceptionsTest, FatalIsNotAnError) {
    bool caught_as_error = false;
    try {
        try {
            throw fatal(87, "bad");
        } catch (const error&) {
            caught_as_error = true;
        }
    } catch (const fatal& failure) {
        EXPECT_EQ(failure.code(), 87);
    }
    EXPECT_FALSE(caught_as_error);
}

// to_fatal returns the new exception and does not throw it. The source error is a temporary that
// ends with this statement, so the result needs a message of its own.
TEST(ExceptionsTest, ToFatalKeepsCodeAndMessage) {
    const fatal converted = to_fatal(error(1060, "OpenService %ls", L"x"));
    EXPECT_EQ(converted.code(), 1060);
    EXPECT_STREQ(converted.what(), "OpenService x");
}

}  // namespace
}  // namespace ksn::exceptions
