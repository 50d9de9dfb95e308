#pragma once
// Service control manager handles as scope types.

#include "sysutil/scoped_handle.h"

namespace seccenter {

struct sc_handle_traits {
    using handle_type = SC_HANDLE;
    static SC_HANDLE invalid() noexcept { return nullptr; }
    static void close(SC_HANDLE h) noexcept { CloseServiceHandle(h); }
};
using unique_sc_handle = ksn::sysutil::unique_resource<sc_handle_traits>;

}  // namespace seccenter
