// wscctl's argument reader on any argument list: it answers a request or raises usage_error with a message,
// never anything else; a script request names its target as the server spells it.
#include "request.h"

#include "fuzz_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    seccenter::arguments args;
    while (input.remaining_bytes() > 0 && args.size() < 8) {
        std::wstring arg = fuzz::take_units(input, 48, 0);
        args.push_back(std::move(arg));
    }
    try {
        const seccenter::request request = seccenter::read_request(args);
        if (const auto* script = std::get_if<seccenter::script_request>(&request)) {
            using what = seccenter::script_request::what;
            const bool has_target = script->action == what::pending || script->action == what::fail ||
                                    script->action == what::delay || script->action == what::clear;
            if (has_target == script->target.empty())
                fuzz::property_failed("a script target", script->target);
        }
    } catch (const seccenter::usage_error& e) {
        if (e.message().empty())
            fuzz::property_failed("a usage error without a message", L"");
    }
    return 0;
}
