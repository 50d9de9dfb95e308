#include "entry/run_failure.h"

#include "framework/exceptions.h"
#include "framework/log.h"

namespace ksn::entry {

namespace {

constexpr std::int32_t foreign_exception_code = 31;

void log_failure(int level, const std::exception& failure) noexcept {
    log::write_exception(level, "wsc", failure, "%s", "run");
}

// An exception raised with code 0 still ended the run in failure.
std::int32_t exit_code(const exceptions::detail::base& failure) noexcept {
    return failure.code() == 0 ? -1 : failure.code();
}

}  // namespace

std::int32_t exit_code_of_failure(const std::exception_ptr& failure) noexcept {
    try {
        if (failure)
            std::rethrow_exception(failure);
        log::write(5, "wsc", "%s", "run [no exception]");
        return -1;
    } catch (const exceptions::fatal& fatal) {
        log_failure(5, fatal);
        return exit_code(fatal);
    } catch (const exceptions::detail::base& error) {
        log_failure(4, error);
        return exit_code(error);
    } catch (const std::exception& other) {
        log_failure(4, other);
        return foreign_exception_code;
    } catch (...) {
        log::write(5, "wsc", "%s", "run [exception of an unknown type]");
        return foreign_exception_code;
    }
}

}  // namespace ksn::entry
