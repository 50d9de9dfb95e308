#pragma once
// The module's access to the self-protection driver of its brand.

#include <cstdint>

namespace ksn::branding {

// The driver's answer for the process that started this one: 0 not trusted, any other value trusted. A
// process that has ended, or that was made after this process (its id was reused), is not trusted and not
// asked about (logged). The first brand's devices are used when the module's brand is the first brand, the
// second brand's for every other; they are opened by the first query and held until the module unloads.
// Never raises.
std::uint32_t is_trusted_process(std::uint32_t process_id) noexcept;

}  // namespace ksn::branding
