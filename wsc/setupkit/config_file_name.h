#pragma once
// The name of the product's main configuration file in the data folder.

#include <string>

namespace ksn::setupkit {

// "orvik5.ini" for the brand Orvik, "settings.ini" for every other; decided on first use.
std::wstring config_file_name();

}  // namespace ksn::setupkit
