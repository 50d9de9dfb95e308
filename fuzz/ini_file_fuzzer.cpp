// The INI decoder and parser on any bytes (UTF-16 after either byte order mark, UTF-8 with or without
// one): a document parses or is refused with `error` and left empty; every section, key and number
// conversion of a parsed document can be read.
#include "setupkit/ini_file.h"

#include "framework/exceptions.h"

#include "fuzz_text.h"

#include <utility>
#include <vector>

namespace {

// Reads every value of the tree, depth first without recursion (headers can nest deeply).
void read_everything(const ksn::setupkit::IniSection& root) {
    std::vector<const ksn::setupkit::IniSection*> pending{&root};
    while (!pending.empty()) {
        const auto* section = pending.back();
        pending.pop_back();
        for (const auto& [key, value] : section->Keys()) {
            if (section->GetString(key, L"\x1") != value)
                fuzz::property_failed("a listed key reads back differently", key);
            section->GetInt(key, -7);
            section->GetInt64(key);
        }
        for (const auto& name : section->Children()) {
            const auto* child = section->Child(name);
            if (!child)
                fuzz::property_failed("a listed child cannot be found", name);
            pending.push_back(child);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ksn::setupkit::IniFile file;
    try {
        file.Parse(data, size);
    } catch (const ksn::exceptions::error&) {
        if (!file.Keys().empty() || !file.Children().empty())
            fuzz::property_failed("a refused document kept content", L"");
        return 0;
    }
    read_everything(file);
    return 0;
}
