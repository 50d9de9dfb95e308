#pragma once
// Opening the self-protection driver's devices.

#include "self_protection/protocol.h"
#include "ksn/sysutil/scoped_handle.h"

namespace ksn::branding {

const self_protection::device_names& sp_device_names(bool first_brand) noexcept;

// Opens "\\.\" + name for reading, sharing read and write; an empty handle (with the last error set)
// when it does not open.
sysutil::unique_file_handle open_sp_device(const wchar_t* name) noexcept;

}  // namespace ksn::branding
