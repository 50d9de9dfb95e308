#include "ksn/sysutil/relative_files.h"

#include <winternl.h>

#include <cwchar>

namespace ksn::sysutil {

namespace {

constexpr std::size_t longest_name = 0x7FFF;  // characters a counted native string can hold

// The native answers told apart here (ntstatus.h would clash with windows.h's subset).
constexpr NTSTATUS buffer_overflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS info_length_mismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr NTSTATUS no_such_file = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS name_not_found = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS name_collision = static_cast<NTSTATUS>(0xC0000035L);

bool fail_with(NTSTATUS status) noexcept {
    SetLastError(RtlNtStatusToDosError(status));
    return false;
}

// A counted native string over `text` (no copy); false when it is too long for one.
bool counted(const wchar_t* text, UNICODE_STRING& string) noexcept {
    const std::size_t length = std::wcslen(text);
    if (length > longest_name) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    string.Length = static_cast<USHORT>(length * sizeof(wchar_t));
    string.MaximumLength = string.Length;
    string.Buffer = const_cast<wchar_t*>(text);
    return true;
}

}  // namespace

unique_file_handle open_relative(HANDLE folder, const wchar_t* name, ACCESS_MASK access, ULONG share,
                                 ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor,
                                 bool* created) noexcept {
    if (created)
        *created = false;
    UNICODE_STRING object_name;
    if (!counted(name, object_name))
        return unique_file_handle();
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, descriptor);
    const auto attempt = [&](ULONG how, NTSTATUS& status) {
        IO_STATUS_BLOCK status_block{};
        HANDLE file = nullptr;
        // FILE_OPEN_REPARSE_POINT: a junction or symbolic link under the name is opened itself, so that
        // the caller sees it for what it is instead of reaching wherever it points.
        status = NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &status_block, nullptr,
                              FILE_ATTRIBUTE_NORMAL, share, how,
                              options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
        if (NT_SUCCESS(status) && created)
            *created = how == FILE_CREATE;
        return unique_file_handle(NT_SUCCESS(status) ? file : INVALID_HANDLE_VALUE);
    };
    NTSTATUS status = 0;
    unique_file_handle file;
    if (disposition != FILE_OPEN_IF) {
        file = attempt(disposition, status);
    } else {
        // Open, else create: never FILE_OPEN_IF itself, which under Wine makes the missing target of a
        // dangling Unix symbolic link (FILE_CREATE refuses the name instead). One that appears between the
        // two calls is opened.
        file = attempt(FILE_OPEN, status);
        if (status == name_not_found || status == no_such_file) {
            file = attempt(FILE_CREATE, status);
            if (status == name_collision)
                file = attempt(FILE_OPEN, status);
        }
    }
    if (!file)
        fail_with(status);
    return file;
}

std::size_t object_name(HANDLE file, wchar_t* buffer, std::size_t capacity) noexcept {
    // OBJECT_NAME_INFORMATION: a counted string pointing into the same buffer, read straight into it, so
    // that nothing is allocated.
    alignas(UNICODE_STRING) unsigned char
        info[sizeof(UNICODE_STRING) + (object_name_limit + 1) * sizeof(wchar_t)];
    ULONG returned = 0;
    const NTSTATUS status = NtQueryObject(file, ObjectNameInformation, info, sizeof info, &returned);
    if (!NT_SUCCESS(status)) {
        if (status == buffer_overflow || status == info_length_mismatch)
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        else
            fail_with(status);
        return 0;
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
    const std::size_t length = name->Length / sizeof(wchar_t);
    if (length + 1 > capacity) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(buffer, name->Buffer, length);
    buffer[length] = L'\0';
    return length;
}

bool file_attributes(HANDLE file, DWORD& attributes) noexcept {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    attributes = tag.FileAttributes;
    return true;
}

bool file_facts(HANDLE file, DWORD& attributes, DWORD& links) noexcept {
    FILE_STANDARD_INFO standard{};
    if (!file_attributes(file, attributes) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return false;
    links = standard.NumberOfLinks;
    return true;
}

bool rename_relative(HANDLE file, HANDLE folder, const wchar_t* name, bool replace) noexcept {
    const std::size_t length = std::wcslen(name);
    if (length > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // FILE_RENAME_INFORMATION with the name inline: the root directory makes the bare name a name in that
    // folder. (SetFileInformationByHandle's FileRenameInfo does not pass the root directory on under Wine.)
    alignas(FILE_RENAME_INFORMATION) unsigned char
        buffer[sizeof(FILE_RENAME_INFORMATION) + MAX_PATH * sizeof(wchar_t)] = {};
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer);
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(length) * sizeof(wchar_t);
    std::wmemcpy(info->FileName, name, length);
    IO_STATUS_BLOCK status_block{};
    const NTSTATUS status =
        NtSetInformationFile(file, &status_block, info, sizeof buffer, FileRenameInformation);
    return NT_SUCCESS(status) || fail_with(status);
}

bool delete_on_close(HANDLE file) noexcept {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace ksn::sysutil
