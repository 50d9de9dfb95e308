/*
 * Writes and reads the call journal through one constant journal_file, which is given the folder
 * name and the store's mutex name. An entry goes out as a list of text fields and comes back by
 * position, so the writer's field order and the reader's indices must change together.
 */
#include "journal.h"

#include "standin_common/journal_file.h"
#include "text.h"

namespace seccenter {

namespace {

// Written under the store's mutex, the one lock of the Security Center stand-in.
constexpr standin::journal_file journal(L"SecurityCenterStandIn", L"Global\\SecurityCenterStandIn.Store",
                                        INFINITE);

}  // namespace

std::wstring journal_path() {
    return journal.path();
}

void journal_call(const std::wstring& interface_name, const std::wstring& method,
                  const std::wstring& arguments, HRESULT result, const std::wstring& refusal) {
    std::vector<std::wstring> fields{format_time(now_ticks()),
                                     std::to_wstring(GetCurrentProcessId()),
                                     std::to_wstring(GetCurrentThreadId()),
                                     interface_name,
                                     method,
                                     arguments,
                                     format_hresult(result)};
    // Seven fields mean the call was served; the eighth exists only for a refusal, so read_journal
    // can tell the two apart by count.
    if (!refusal.empty())
        fields.push_back(refusal);
    journal.append(fields);
}

std::vector<journal_entry> read_journal() {
    std::vector<journal_entry> entries;
    for (const std::vector<std::wstring>& fields : journal.read()) {
        // Checking the count first keeps the fixed indices below in range; a line of any other
        // length is dropped.
        if (fields.size() != 7 && fields.size() != 8)
            continue;
        journal_entry entry;
        entry.time = fields[0];
        entry.process_id = wcstoul(fields[1].c_str(), nullptr, 10);
        entry.thread_id = wcstoul(fields[2].c_str(), nullptr, 10);
        entry.interface_name = fields[3];
        entry.method = fields[4];
        entry.arguments = fields[5];
        // Failure codes have the top bit set: 80070005 in base 16 exceeds a 32-bit signed long, so
        // it is parsed as unsigned and then cast back to the negative HRESULT.
        entry.result = static_cast<HRESULT>(wcstoul(fields[6].c_str(), nullptr, 16));
        if (fields.size() == 8)
            entry.refusal = fields[7];
        entries.push_back(std::move(entry));
    }
    return entries;
}

void clear_journal() {
    journal.clear();
}

}  // namespace seccenter
