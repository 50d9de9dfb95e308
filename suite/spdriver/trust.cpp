#include "trust.h"

#include "service_key.h"
#include "spdriver_settings.h"

namespace spdriver {

namespace {

constexpr ULONG pool_tag = 0x73705374;  // "tSps" in a pool dump
// PROCESS_QUERY_INFORMATION, which the kernel-mode headers do not declare.
constexpr ACCESS_MASK process_query_information = 0x0400;

// Drops the "\??\" that marks a DOS path in the NT namespace, so that the image name the system reports
// (Wine reports "\??\C:\...") compares with folders written as "C:\...".
UNICODE_STRING without_dos_prefix(PCUNICODE_STRING path) {
    UNICODE_STRING rest = *path;
    static const wchar_t prefix[] = L"\\??\\";
    const USHORT prefix_bytes = sizeof prefix - sizeof(wchar_t);
    if (rest.Length >= prefix_bytes && RtlCompareMemory(rest.Buffer, prefix, prefix_bytes) == prefix_bytes) {
        rest.Buffer += prefix_bytes / sizeof(wchar_t);
        rest.Length -= prefix_bytes;
        rest.MaximumLength = rest.Length;
    }
    return rest;
}

// Whether `image` lies in `folder` or below it, ignoring case.
bool lies_in(PCUNICODE_STRING image, PCUNICODE_STRING folder_value) {
    UNICODE_STRING folder = without_dos_prefix(folder_value);
    while (folder.Length >= sizeof(wchar_t) && folder.Buffer[folder.Length / sizeof(wchar_t) - 1] == L'\\')
        folder.Length -= sizeof(wchar_t);
    const UNICODE_STRING path = without_dos_prefix(image);
    const USHORT count = folder.Length / sizeof(wchar_t);
    if (count == 0 || path.Length / sizeof(wchar_t) <= count || path.Buffer[count] != L'\\')
        return false;
    for (USHORT i = 0; i < count; ++i) {
        if (RtlUpcaseUnicodeChar(path.Buffer[i]) != RtlUpcaseUnicodeChar(folder.Buffer[i]))
            return false;
    }
    return true;
}

bool folder_holds(PCUNICODE_STRING folder, void* image) {
    return lies_in(static_cast<PCUNICODE_STRING>(image), folder);
}

bool names_process(PCUNICODE_STRING text, void* process_id) {
    ULONG value = 0;
    const USHORT count = text->Length / sizeof(wchar_t);
    if (count == 0 || count > 10)
        return false;
    for (USHORT i = 0; i < count; ++i) {
        const wchar_t c = text->Buffer[i];
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<ULONG>(c - L'0');
    }
    return value == *static_cast<ULONG*>(process_id);
}

// The image file name of a process, in pool memory, freed with the scope; empty when the process cannot
// be opened or asked.
class process_image {
public:
    explicit process_image(ULONG process_id) {
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
        CLIENT_ID client{};
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the client id carries the process id as a handle
        client.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(process_id));
        HANDLE process = nullptr;
        if (!NT_SUCCESS(ZwOpenProcess(&process, process_query_information, &attributes, &client)))
            return;
        ULONG size = sizeof(UNICODE_STRING) + 260 * sizeof(wchar_t);
        for (int attempt = 0; attempt < 2 && !name_; ++attempt) {
            buffer_ = ExAllocatePoolWithTag(PagedPool, size, pool_tag);
            if (!buffer_)
                break;
            const NTSTATUS status =
                ZwQueryInformationProcess(process, ProcessImageFileName, buffer_, size, &size);
            if (NT_SUCCESS(status)) {
                name_ = static_cast<PUNICODE_STRING>(buffer_);
            } else {
                ExFreePoolWithTag(buffer_, pool_tag);
                buffer_ = nullptr;
                // Only a too small buffer is worth a second attempt, with the size the system asked for.
                if (status != STATUS_INFO_LENGTH_MISMATCH && status != STATUS_BUFFER_TOO_SMALL)
                    break;
            }
        }
        ZwClose(process);
    }
    ~process_image() {
        if (buffer_)
            ExFreePoolWithTag(buffer_, pool_tag);
    }
    process_image(const process_image&) = delete;
    process_image& operator=(const process_image&) = delete;
    PCUNICODE_STRING name() const { return name_ && name_->Buffer ? name_ : nullptr; }

private:
    void* buffer_ = nullptr;
    PUNICODE_STRING name_ = nullptr;
};

}  // namespace

ULONG decide_trust(ULONG process_id) {
    if (any_string(ksn::spdriver::trusted_process_ids_value, names_process, &process_id))
        return 1;
    const process_image image(process_id);
    if (!image.name())
        return 0;
    return any_string(ksn::spdriver::trusted_folders_value, folder_holds,
                      const_cast<PUNICODE_STRING>(image.name()))
               ? 1
               : 0;
}

}  // namespace spdriver
