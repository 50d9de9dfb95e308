#pragma once
// Values every run sets before it dispatches, read by the reporting code. One run at a time per process,
// so they are plain values.

#include <string>

namespace ksn::wsc {

inline std::wstring product_display_name;  // the name registered with Security Center
inline std::wstring company_name;
inline std::wstring wsc_registry_subkey;  // under HKEY_LOCAL_MACHINE: the brand's subkey followed by "\Wsc"
inline std::wstring instance_guid;

}  // namespace ksn::wsc
