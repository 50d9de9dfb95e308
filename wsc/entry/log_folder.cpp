/*
 * Derives the log folder from the installation's data folder on each call, without creating it.
 */
#include "entry/log_folder.h"

#include "branding/installation_info.h"

namespace ksn::entry {

std::wstring log_folder() {
    return branding::GetDataFolder() + L"\\log";
}

}  // namespace ksn::entry
