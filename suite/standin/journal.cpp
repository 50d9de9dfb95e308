#include "journal.h"

#include "common/text.h"
#include "standin_common/journal_file.h"

namespace suite_standin {

namespace {

// Written under the state's mutex, the one lock of these stand-ins.
constexpr standin::journal_file journal(L"SuiteStandIn", L"Global\\SuiteStandIn.State", 30000);

std::wstring process_image_name() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

}  // namespace

std::wstring journal_path() {
    return journal.path();
}

void journal_call(const std::wstring& component, const std::wstring& call, const std::wstring& arguments,
                  const std::wstring& result) {
    journal.append({seccenter::format_time(seccenter::now_ticks()), std::to_wstring(GetCurrentProcessId()),
                    process_image_name(), component, call, arguments, result});
}

void journal_call_noexcept(const std::wstring& component, const std::wstring& call,
                           const std::wstring& arguments, const std::wstring& result) noexcept {
    try {
        journal_call(component, call, arguments, result);
    } catch (...) {
        // A stand-in's export answers its caller whatever happens to the journal.
    }
}

std::vector<journal_entry> read_journal() {
    std::vector<journal_entry> entries;
    for (const std::vector<std::wstring>& fields : journal.read()) {
        if (fields.size() != 7)
            continue;
        journal_entry entry;
        entry.time = fields[0];
        entry.process_id = wcstoul(fields[1].c_str(), nullptr, 10);
        entry.process = fields[2];
        entry.component = fields[3];
        entry.call = fields[4];
        entry.arguments = fields[5];
        entry.result = fields[6];
        entries.push_back(std::move(entry));
    }
    return entries;
}

void clear_journal() {
    journal.clear();
}

std::wstring describe(const journal_entry& entry) {
    std::wstring text = entry.component + L"." + entry.call + L"(" + entry.arguments + L")";
    if (!entry.result.empty())
        text += L" = " + entry.result;
    return text;
}

}  // namespace suite_standin
