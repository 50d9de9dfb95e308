/*
 * Readies a folder for the next dump: missing levels are created, links are recognised and older
 * dumps are thinned out. The work runs in one scratch structure owned by the caller, whose path
 * buffer serves both folder creation and the dump search, so two calls must not use the same
 * scratch at once. Thinning takes two searches over the folder: the first ranks the newest dumps
 * in the scratch, the second deletes those that were not ranked.
 */
#include "crashguard/dump_folder.h"

#include <cwchar>

namespace ksn::crashguard {

namespace {

// Has to equal the size of dump_folder_scratch::path: 260 characters and the terminator.
constexpr std::size_t path_capacity = MAX_PATH + 1;
constexpr std::size_t newest_capacity = dumps_kept - 1;

// Where the first component below the root starts: after "X:\", after "\\server\share\", or 0.
std::size_t after_root(const wchar_t* path) noexcept {
    if (path[0] != L'\0' && path[1] == L':')
        return path[2] == L'\\' ? 3 : 2;
    // In "\\srv\share\x" the second separator is at index 11, so the result is 12, where "x"
    // starts. A path that ends inside the share name yields its own length.
    if (path[0] == L'\\' && path[1] == L'\\') {
        std::size_t at = 2;
        for (int separators = 0; path[at] != L'\0'; ++at) {
            if (path[at] == L'\\' && ++separators == 2)
                return at + 1;
        }
        return at;
    }
    return path[0] == L'\\' ? 1 : 0;
}

// Later write time first; the name decides between equal times.
bool newer(const FILETIME& time, const wchar_t* name, const dump_folder_scratch::kept_dump& than) noexcept {
    const LONG order = CompareFileTime(&time, &than.written);
    // The tie break gives a fixed order whatever order the search returns. It compares characters,
    // not numbers, so at equal times "unp9.mdmp" ranks as newer than "unp10.mdmp".
    return order > 0 || (order == 0 && std::wcscmp(name, than.name) > 0);
}

// "folder\pattern" into the scratch path; false when it does not fit.
bool join(dump_folder_scratch& scratch, const wchar_t* folder, const wchar_t* name) noexcept {
    const std::size_t length = std::wcslen(folder);
    const bool separator = length != 0 && folder[length - 1] != L'\\';
    const std::size_t added = std::wcslen(name);
    // The sum includes the terminator. With the 9 characters of "unp*.mdmp", a folder of 250
    // characters without a trailing backslash just fits: 250 + 1 + 9 + 1 = 261.
    if (length + (separator ? 1 : 0) + added + 1 > path_capacity)
        return false;
    std::wmemcpy(scratch.path, folder, length);
    std::size_t at = length;
    if (separator)
        scratch.path[at++] = L'\\';
    std::wmemcpy(scratch.path + at, name, added + 1);
    return true;
}

// The search pattern is wider than the naming rule: "unp_old.mdmp" matches it but has no digits,
// so the name is checked again before a file may be deleted.
bool own_dump(const WIN32_FIND_DATAW& found) noexcept {
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_own_dump_name(found.cFileName);
}

// Calls `visit` for each of the crash guard's dumps in `folder`.
template <class Visit>
void for_each_dump(const wchar_t* folder, dump_folder_scratch& scratch, Visit visit) noexcept {
    if (!join(scratch, folder, L"unp*.mdmp"))
        return;
    const HANDLE search = FindFirstFileW(scratch.path, &scratch.found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // Every step overwrites the same found record, so a visitor must copy what it wants to keep.
    // The path buffer is free for the visitor to change, since the search goes on from its handle.
    do {
        if (own_dump(scratch.found))
            visit(scratch.found);
    } while (FindNextFileW(search, &scratch.found));
    FindClose(search);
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

bool make_folder_chain(const wchar_t* folder, SECURITY_ATTRIBUTES* security,
                       dump_folder_scratch& scratch) noexcept {
    const std::size_t length = std::wcslen(folder);
    if (length == 0 || length >= path_capacity)
        return false;
    std::wmemcpy(scratch.path, folder, length + 1);
    // Each component in turn, from the top: one that exists already is passed over.
    for (std::size_t at = after_root(scratch.path); at <= length; ++at) {
        if (scratch.path[at] != L'\\' && scratch.path[at] != L'\0')
            continue;
        // Skips empty components from doubled or trailing backslashes; the test for 0 comes first
        // so that path[-1] is not read.
        if (at == 0 || scratch.path[at - 1] == L'\\')
            continue;
        const wchar_t kept = scratch.path[at];
        // The path is cut here for the two calls and then mended. "C:\a\b" is tried as "C:\a" at
        // index 4 and as the whole path at index 6, which is why the loop includes the terminator.
        scratch.path[at] = L'\0';
        if (GetFileAttributesW(scratch.path) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(scratch.path, security);
        scratch.path[at] = kept;
    }
    // Failures of CreateDirectoryW are not examined above; this test of the full path decides, so
    // a folder made meanwhile by another process counts as success.
    const DWORD attributes = GetFileAttributesW(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_reparse_point(const wchar_t* folder) noexcept {
    const DWORD attributes = GetFileAttributesW(folder);
    // A missing folder gives false; its all-ones attributes would otherwise pass the bit test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void delete_oldest_dumps(const wchar_t* folder, dump_folder_scratch& scratch) noexcept {
    // First the newest that stay, kept sorted newest first; then every other dump goes.
    std::size_t kept = 0;
    std::size_t total = 0;
    for_each_dump(folder, scratch, [&](const WIN32_FIND_DATAW& found) {
        ++total;
        if (std::wcslen(found.cFileName) >= MAX_PATH)
            return;
        std::size_t at = kept;
        // Walks up from the oldest kept entry to the slot where this dump belongs. Ending at 9
        // means that the list is full and all of its entries are newer.
        while (at > 0 && newer(found.ftLastWriteTime, found.cFileName, scratch.newest[at - 1]))
            --at;
        if (at >= newest_capacity)
            return;
        // A list with room grows by one slot; a full one loses its oldest entry. With 9 kept and a
        // new dump for slot 2, entries 2 to 7 move to 3 to 8 and the old entry 8 drops out.
        const std::size_t last = kept < newest_capacity ? kept : newest_capacity - 1;
        for (std::size_t move = last; move > at; --move)
            scratch.newest[move] = scratch.newest[move - 1];
        scratch.newest[at].written = found.ftLastWriteTime;
        std::wcscpy(scratch.newest[at].name, found.cFileName);
        if (kept < newest_capacity)
            ++kept;
    });
    // With 9 or fewer there is nothing to delete. With 12, three go and the next dump brings the
    // folder to 10.
    if (total <= newest_capacity)
        return;
    // The names of the stale ones are collected while searching, deleted after each step.
    for_each_dump(folder, scratch, [&](const WIN32_FIND_DATAW& found) {
        for (std::size_t at = 0; at < kept; ++at) {
            if (std::wcscmp(found.cFileName, scratch.newest[at].name) == 0)
                return;
        }
        wchar_t* const pattern_end = scratch.path + std::wcslen(scratch.path);
        // The scratch path holds "folder\unp*.mdmp": its last component is replaced by the name.
        wchar_t* name_start = pattern_end;
        while (name_start > scratch.path && name_start[-1] != L'\\')
            --name_start;
        const std::size_t room = path_capacity - static_cast<std::size_t>(name_start - scratch.path);
        const std::size_t length = std::wcslen(found.cFileName);
        if (length + 1 > room)
            return;
        // Holds exactly "unp*.mdmp" and its terminator; a longer pattern in for_each_dump needs a
        // larger array here.
        wchar_t pattern[10];
        std::wcscpy(pattern, name_start);
        std::wmemcpy(name_start, found.cFileName, length + 1);
        // The result is not checked: a dump that cannot be deleted stays, and the search moves on
        // to the next.
        DeleteFileW(scratch.path);
        std::wcscpy(name_start, pattern);
    });
}

}  // namespace ksn::crashguard
