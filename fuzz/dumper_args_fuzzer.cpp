// The external dumper's command line: any text is parsed or refused; arguments the crash guard can write
// (its format: its own process and thread, ids from 1 to 2^31 - 1, paths and comments without double
// quotes) parse back to the same values.
#include "dumper_arguments.h"

#include "fuzz_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>

namespace {

std::wstring without_quotes(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L'"' || c == L'\0'; });
    return text;
}

// The crash guard's format: "PROGRAM" --pid %d --exception_ptr %p --thread_id %d --dump_level %d
// --handle_data %d --dump_file "PATH" --comment "TEXT" (%p: eight upper-case hexadecimal digits).
std::wstring written(const std::wstring& program, const dumper::arguments& a) {
    wchar_t numbers[160];
    std::swprintf(numbers, 160,
                  L" --pid %d --exception_ptr %08X --thread_id %d --dump_level %d --handle_data %d",
                  static_cast<int>(a.process_id), a.exception_pointers, static_cast<int>(a.thread_id),
                  a.full_memory ? 1 : 0, a.handle_data ? 1 : 0);
    return L"\"" + program + L"\"" + numbers + L" --dump_file \"" + a.dump_file + L"\" --comment \"" +
           a.comment + L"\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        std::string problem;
        const auto parsed = dumper::parse_arguments(fuzz::units_of(data + 1, size - 1), &problem);
        if (!parsed && problem.empty())
            fuzz::property_failed("refused without saying why", L"");
        return 0;
    }
    FuzzedDataProvider input(data + 1, size - 1);
    dumper::arguments a;
    a.process_id = input.ConsumeIntegralInRange<std::uint32_t>(1, 0x7FFFFFFF);
    a.exception_pointers = input.ConsumeIntegral<std::uint32_t>();
    a.thread_id = input.ConsumeIntegralInRange<std::uint32_t>(1, 0x7FFFFFFF);
    a.full_memory = input.ConsumeBool();
    a.handle_data = input.ConsumeBool();
    const std::wstring program = without_quotes(fuzz::take_units(input, 64, 0xFFFF));
    a.dump_file = without_quotes(fuzz::take_units(input, 64, 0xFFFF));
    if (a.dump_file.empty())
        a.dump_file = L"unp1.mdmp";  // the crash guard always names a file
    a.comment = without_quotes(fuzz::take_units(input, 128, 0xFFFF));
    const std::wstring text = written(program, a);
    std::string problem;
    const auto parsed = dumper::parse_arguments(text, &problem);
    if (!parsed)
        fuzz::property_failed(("the crash guard's command line refused: " + problem).c_str(), text);
    if (parsed->process_id != a.process_id || parsed->exception_pointers != a.exception_pointers ||
        parsed->thread_id != a.thread_id || parsed->full_memory != a.full_memory ||
        parsed->handle_data != a.handle_data || parsed->dump_file != a.dump_file ||
        parsed->comment != a.comment)
        fuzz::property_failed("the crash guard's command line parsed differently", text);
    return 0;
}
