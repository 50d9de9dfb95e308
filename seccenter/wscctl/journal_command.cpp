// wscctl journal [--json] [--clear]: what products told Security Center, call by call.
#include <windows.h>

#include "commands.h"
#include "request.h"
#include "common/journal.h"
#include "common/text.h"
#include "output.h"

namespace seccenter {

int journal_command(const journal_request& request) {
    const bool json = request.json;
    if (request.clear) {
        clear_journal();
        print(L"journal cleared\n");
        return 0;
    }
    const std::vector<journal_entry> entries = read_journal();
    std::wstring text;
    if (json) {
        std::vector<std::wstring> items;
        for (const journal_entry& e : entries) {
            // A refused call adds why ("refused"); the other calls' objects stay as they were.
            const std::wstring refusal =
                e.refusal.empty() ? std::wstring() : L", \"refused\": " + json_string(e.refusal);
            items.push_back(format(
                L"{\"time\": %s, \"pid\": %lu, \"tid\": %lu, \"interface\": %s, \"method\": %s, "
                L"\"arguments\": %s, \"result\": %s%s}",
                json_string(e.time).c_str(), e.process_id, e.thread_id, json_string(e.interface_name).c_str(),
                json_string(e.method).c_str(), json_string(e.arguments).c_str(),
                json_string(format_hresult(e.result)).c_str(), refusal.c_str()));
        }
        text = standin::json_array_lines(items);
    } else {
        // One call a line: time pid tid Interface.Method(arguments) = result [refused: why]
        for (const journal_entry& e : entries) {
            const std::wstring refusal = e.refusal.empty() ? std::wstring() : L" refused: " + e.refusal;
            text += format(L"%s %lu %lu %s.%s(%s) = %s%s\n", e.time.c_str(), e.process_id, e.thread_id,
                           e.interface_name.c_str(), e.method.c_str(), e.arguments.c_str(),
                           format_hresult(e.result).c_str(), refusal.c_str());
        }
    }
    print(text);
    return 0;
}

}  // namespace seccenter
