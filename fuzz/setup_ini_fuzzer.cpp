// setup.ini as the setup program records it, from any parsed document: the reading either fills the
// record or raises the standard errors of a malformed part version, nothing else; the version
// normalisation takes any edition and build.
#include "setupkit/setup_info.h"

#include "framework/exceptions.h"

#include "fuzz_text.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ksn::setupkit::IniFile file;
    try {
        file.Parse(data, size);
    } catch (const ksn::exceptions::error&) {
        return 0;
    }
    ksn::setupkit::setup_info info;
    try {
        ksn::setupkit::read_setup_info(file, info);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    for (const auto& [name, part] : info.current_parts)
        ksn::setupkit::normalized_version(info.edition, part.version);
    return 0;
}
