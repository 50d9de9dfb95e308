#include "entry/run.h"

#include "entry/run_crash_guard.h"

#include "branding/brand_resolution.h"
#include "entry/run_failure.h"

namespace ksn::entry {

std::int32_t run(const wchar_t* text) noexcept {
    try {
        const auto brand = branding::GetBrand();
        const auto dump_subscription = guard_run(brand);
        run_command(text);
        return 0;
    } catch (...) {
        // `run` is the module boundary: no exception, a foreign one included, may reach the host.
        return exit_code_of_failure(std::current_exception());
    }
}

}  // namespace ksn::entry
