#include "crashguard/dump_folder.h"

#include <cwchar>

namespace ksn::crashguard {

namespace {

constexpr std::size_t newest_capacity = dumps_kept - 1;

FILETIME write_time(const FILE_ID_BOTH_DIR_INFO& entry) noexcept {
    return {entry.LastWriteTime.LowPart, static_cast<DWORD>(entry.LastWriteTime.HighPart)};
}

// Later write time first; the name decides between equal times.
bool newer(const FILETIME& time, const wchar_t* name, const dump_folder_scratch::kept_dump& than) noexcept {
    const LONG order = CompareFileTime(&time, &than.written);
    // The tie break gives a fixed order whatever order the search returns. It compares characters,
    // not numbers, so at equal times "unp9.mdmp" ranks as newer than "unp10.mdmp".
    return order > 0 || (order == 0 && std::wcscmp(name, than.name) > 0);
}

bool own_dump(const wchar_t* name, const FILE_ID_BOTH_DIR_INFO& entry) noexcept {
    return !(entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_own_dump_name(name);
}

}  // namespace

bool is_own_dump_name(const wchar_t* name) noexcept {
    if (std::wcsncmp(name, L"unp", 3) != 0)
        return false;
    std::size_t at = 3;
    while (name[at] >= L'0' && name[at] <= L'9')
        ++at;
    // At least one digit is required: "unp12.mdmp" passes, "unp.mdmp" and "unp12a.mdmp" do not.
    // The comparison is case-sensitive, unlike the usual file search, so "UNP1.MDMP" is left
    // alone.
    return at > 3 && std::wcscmp(name + at, L".mdmp") == 0;
}

void delete_oldest_dumps(const sysutil::held_folder& folder, dump_folder_scratch& scratch) noexcept {
    // First the newest that stay, kept sorted newest first; then every other dump goes.
    std::size_t kept = 0;
    std::size_t total = 0;
    folder.for_each_entry(scratch.listing, sizeof scratch.listing,
                          [&](const wchar_t* name, const FILE_ID_BOTH_DIR_INFO& entry) {
                              if (!own_dump(name, entry))
                                  return;
                              ++total;
                              const FILETIME written = write_time(entry);
                              std::size_t at = kept;
                              while (at > 0 && newer(written, name, scratch.newest[at - 1]))
                                  --at;
                              if (at >= newest_capacity)
                                  return;
                              const std::size_t last = kept < newest_capacity ? kept : newest_capacity - 1;
                              for (std::size_t move = last; move > at; --move)
                                  scratch.newest[move] = scratch.newest[move - 1];
                              scratch.newest[at].written = written;
                              std::wcscpy(scratch.newest[at].name, name);
                              if (kept < newest_capacity)
                                  ++kept;
                          });
    if (total <= newest_capacity)
        return;
    folder.for_each_entry(scratch.listing, sizeof scratch.listing,
                          [&](const wchar_t* name, const FILE_ID_BOTH_DIR_INFO& entry) {
                              if (!own_dump(name, entry))
                                  return;
                              for (std::size_t at = 0; at < kept; ++at) {
                                  if (std::wcscmp(name, scratch.newest[at].name) == 0)
                                      return;
                              }
                              folder.remove(name);
                          });
}

}  // namespace ksn::crashguard
