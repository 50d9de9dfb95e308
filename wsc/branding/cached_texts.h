#pragma once
// Texts of the resolved installation (GetBrandInfo of setupkit), each made on first use, once per module,
// and kept until the module unloads (lifetime objects of priority 10). A resolution that fails on first use
// raises its error, and every later use the lifetime framework's "Object creation failed".

#include <string>

namespace ksn::branding {

const std::wstring& CachedUiImage();        // user-interface executable; a brand without one raises
const std::wstring& CachedCompanyFolder();  // company folder name (registry and common data folder)
const std::wstring& CachedProductName();    // product display name
const std::wstring& CachedProductFolder();  // product folder name below the company folder

}  // namespace ksn::branding
