// Builds the setup kit's core outside Windows and reads a setup.ini through it: the check that the core
// stays standard C++ (run by the setupkit_native_core test).
#include "setupkit/core_platform.h"
#include "setupkit/setup_info.h"

#include "framework/exceptions.h"

#include <cstdio>
#include <string>

int main() {
    const std::string text =
        "\xEF\xBB\xBF[Common]\r\nEdition=14\r\n[product.parts.current]\r\nprogram=Program,2505,1734500000\r\n"
        "[product.groups]\r\nav=1\r\n";
    ksn::setupkit::IniFile file;
    file.Parse(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    ksn::setupkit::setup_info info;
    ksn::setupkit::read_setup_info(file, info);
    // The version packs 10 into the top byte, 2 into the next and 2505 into the low 16 bits:
    // 0x0A0209C9. Only 2505 stands in the text above.
    const std::uint32_t expected = (10u << 24) + (2u << 16) + 2505u;
    if (info.current_parts.at(L"program").version != expected ||
        info.products.at(L"program").at(L"prg").groups.at(L"av") != 1) {
        std::puts("setup.ini read wrongly");
        return 1;
    }
    // Called for its side effect: the section exists, the key does not, and that must leave 3 in
    // the last error, read before another look-up can change it.
    file.Section(L"Common").GetInt(L"missing", 0);
    if (ksn::setupkit::platform::last_error() != 3) {
        std::puts("last error not set");
        return 1;
    }
    // ED A0 80 would encode the surrogate U+D800, so Parse has to throw; returning normally fails
    // the check.
    try {
        const std::string bad = "[s]\na=\xED\xA0\x80\n";
        file.Parse(reinterpret_cast<const unsigned char*>(bad.data()), bad.size());
        std::puts("invalid UTF-8 accepted");
        return 1;
    } catch (const ksn::exceptions::error& e) {
        if (e.code() != 1113) {
            std::puts("wrong decoding error");
            return 1;
        }
    }
    std::puts("setupkit core: native build reads setup.ini");
    return 0;
}
