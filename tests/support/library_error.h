#pragma once
// Calling the library and checking the exception it raises: its kind, code and message in one assertion.

#include "framework/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

namespace wsc_test {

// Whether `call` raises the library's exception `Error` (error unless told: fatal...) with exactly `code`
// and `message`; a failure says what was raised instead, or that nothing was.
//     EXPECT_TRUE(wsc_test::raises([] { GetProgramFolder(); }, 2, "Unable to retrieve ..."));
template <class Error = ksn::exceptions::error, class Call>
::testing::AssertionResult raises(Call&& call, std::int32_t code, const std::string& message) {
    try {
        call();
    } catch (const Error& raised) {
        if (raised.code() == code && raised.what() == message)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "raised code " << raised.code() << ", \"" << raised.what()
                                             << "\"; expected code " << code << ", \"" << message << "\"";
    } catch (const std::exception& other) {
        return ::testing::AssertionFailure() << "raised " << typeid(other).name() << ": " << other.what();
    }
    return ::testing::AssertionFailure()
           << "nothing raised; expected code " << code << ", \"" << message << "\"";
}

}  // namespace wsc_test
