#include "entry/run.h"

#include "branding/brand_resolution.h"
#include "entry/run_failure.h"

namespace ksn::entry {

std::int32_t run(const wchar_t* text) noexcept {
    try {
        branding::GetBrand();
        run_command(text);
        return 0;
    } catch (...) {
        // `run` is the module boundary: no exception, a foreign one included, may reach the host.
        return exit_code_of_failure(std::current_exception());
    }
}

}  // namespace ksn::entry
