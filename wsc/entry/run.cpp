#include "entry/run.h"

#include "entry/run_crash_guard.h"

#include "branding/brand_resolution.h"
#include "framework/exceptions.h"
#include "framework/log.h"

#include <new>

namespace ksn::entry {

namespace {

void log_failure(int level, const std::exception& failure) noexcept {
    try {
        log::write_exception(level, "wsc", failure, "%s", "run");
    } catch (...) {
        // Logging never fails the run.
    }
}

}  // namespace

std::int32_t run(const wchar_t* text) noexcept {
    try {
        const auto brand = branding::GetBrand();
        const auto dump_subscription = guard_run(brand);
        run_command(text);
        return 0;
    } catch (const exceptions::fatal& failure) {
        log_failure(5, failure);
        return failure.code();
    } catch (const exceptions::detail::base& failure) {
        log_failure(4, failure);
        return failure.code();
    } catch (const std::exception& failure) {
        log_failure(4, failure);
        return 31;
    } catch (...) {
        // `run` is the module boundary: a foreign exception must not reach the host either.
        return 31;
    }
}

}  // namespace ksn::entry
