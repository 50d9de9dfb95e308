/*
 * Opens the driver's registry key afresh for each request and reads or writes one value through
 * it, so a change made by another program is seen on the next call. remember_service_key has to
 * succeed first, since it sets up the lock and the path that the other functions share. Handles
 * and pool blocks belong to scoped objects, so an early return releases them. A key that cannot be
 * opened makes the readers answer false and the writers do nothing.
 */
#include "service_key.h"

namespace spdriver {

namespace {

constexpr ULONG pool_tag = 0x7370536B;  // "kSps" in a pool dump

// Buffer stays null until remember_service_key has allocated the copy, and goes back to null in
// forget_service_key.
UNICODE_STRING service_key_path;
KMUTEX settings_lock;

// An open handle to the service key, closed with the scope.
class service_key {
public:
    service_key() {
        OBJECT_ATTRIBUTES attributes;
        // OBJ_KERNEL_HANDLE keeps the handle out of the handle table of whichever process the
        // request happens to run in.
        InitializeObjectAttributes(&attributes, &service_key_path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                                   nullptr, nullptr);
        if (!NT_SUCCESS(ZwOpenKey(&handle_, KEY_QUERY_VALUE | KEY_SET_VALUE, &attributes)))
            handle_ = nullptr;
    }
    ~service_key() {
        if (handle_)
            ZwClose(handle_);
    }
    service_key(const service_key&) = delete;
    service_key& operator=(const service_key&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// A value read into pool memory, freed with the scope.
class value_buffer {
public:
    // Asks twice: the first query passes no buffer and only learns the size, the second fills a
    // block of that size. An absent value fails the first query with another status and leaves
    // info_ null.
    value_buffer(HANDLE key, const wchar_t* name) {
        UNICODE_STRING value_name;
        RtlInitUnicodeString(&value_name, name);
        ULONG size = 0;
        NTSTATUS status = ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, nullptr, 0, &size);
        if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW)
            return;
        info_ = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(ExAllocatePoolWithTag(PagedPool, size, pool_tag));
        if (!info_)
            return;
        status = ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, info_, size, &size);
        // The value can grow between the two queries. The block is then freed at once, so get()
        // returns either a complete value or null.
        if (!NT_SUCCESS(status)) {
            ExFreePoolWithTag(info_, pool_tag);
            info_ = nullptr;
        }
    }
    ~value_buffer() {
        if (info_)
            ExFreePoolWithTag(info_, pool_tag);
    }
    value_buffer(const value_buffer&) = delete;
    value_buffer& operator=(const value_buffer&) = delete;
    const KEY_VALUE_PARTIAL_INFORMATION* get() const { return info_; }

private:
    KEY_VALUE_PARTIAL_INFORMATION* info_ = nullptr;
};

// Owns settings_lock for a scope. The wait has no timeout and is not alertable, and the mutex must
// be released by the thread that took it.
class settings_guard {
public:
    settings_guard() { KeWaitForSingleObject(&settings_lock, Executive, KernelMode, FALSE, nullptr); }
    ~settings_guard() { KeReleaseMutex(&settings_lock, FALSE); }
    settings_guard(const settings_guard&) = delete;
    settings_guard& operator=(const settings_guard&) = delete;
};

// Checks type and length before copying, so four bytes of REG_BINARY are refused. On false, *value
// is left as it was.
bool read_dword_from(HANDLE key, const wchar_t* name, ULONG* value) {
    const value_buffer buffer(key, name);
    const KEY_VALUE_PARTIAL_INFORMATION* info = buffer.get();
    if (!info || info->Type != REG_DWORD || info->DataLength != sizeof(ULONG))
        return false;
    RtlCopyMemory(value, info->Data, sizeof(ULONG));
    return true;
}

void write_dword_to(HANDLE key, const wchar_t* name, ULONG value) {
    UNICODE_STRING value_name;
    RtlInitUnicodeString(&value_name, name);
    ZwSetValueKey(key, &value_name, 0, REG_DWORD, &value, sizeof value);
}

}  // namespace

NTSTATUS remember_service_key(PCUNICODE_STRING registry_path) {
    KeInitializeMutex(&settings_lock, 0);
    // One wchar_t more than the path leaves room for a terminator: a path of 120 bytes gets a
    // block of 122.
    const USHORT size = registry_path->Length + sizeof(wchar_t);
    auto* text = static_cast<wchar_t*>(ExAllocatePoolWithTag(PagedPool, size, pool_tag));
    if (!text)
        return STATUS_INSUFFICIENT_RESOURCES;
    service_key_path.Buffer = text;
    service_key_path.Length = 0;
    service_key_path.MaximumLength = size;
    RtlCopyUnicodeString(&service_key_path, registry_path);
    return STATUS_SUCCESS;
}

// Clearing the whole string makes a second call, or a call after a failed allocation, free
// nothing.
void forget_service_key() {
    if (service_key_path.Buffer)
        ExFreePoolWithTag(service_key_path.Buffer, pool_tag);
    service_key_path = {};
}

bool read_dword(const wchar_t* name, ULONG* value) {
    const service_key key;
    return key.get() && read_dword_from(key.get(), name, value);
}

void write_dword(const wchar_t* name, ULONG value) {
    const service_key key;
    if (key.get())
        write_dword_to(key.get(), name, value);
}

// The lock spans the read and the write, so two simultaneous calls cannot both start from the same
// old count. read_dword and write_dword do not take it.
void add_to_counter(const wchar_t* name, LONG delta) {
    const settings_guard guard;
    const service_key key;
    if (!key.get())
        return;
    ULONG value = 0;
    if (!read_dword_from(key.get(), name, &value))
        value = 0;
    // The sum is unsigned and wraps, which makes a negative delta subtract: 3 with a delta of -1
    // adds 0xFFFFFFFF and gives 2.
    write_dword_to(key.get(), name, value + static_cast<ULONG>(delta));
}

bool any_string(const wchar_t* name, string_visitor visit, void* context) {
    const service_key key;
    if (!key.get())
        return false;
    const value_buffer buffer(key.get(), name);
    const KEY_VALUE_PARTIAL_INFORMATION* info = buffer.get();
    if (!info || info->Type != REG_MULTI_SZ)
        return false;
    const auto* text = reinterpret_cast<const wchar_t*>(info->Data);
    const ULONG count = info->DataLength / sizeof(wchar_t);
    ULONG start = 0;
    // Runs one step past the data so that a last string without a terminator is still handed over.
    // For "A\0B\0\0", count is 5: i = 1 yields A, i = 3 yields B, and i = 4 and i = 5 find nothing
    // between start and i.
    for (ULONG i = 0; i <= count; ++i) {
        // Strings end at a terminator or at the end of the data, whichever comes first.
        if (i < count && text[i] != L'\0')
            continue;
        // A string too long for a UNICODE_STRING is no folder or number of ours: skip it.
        if (i > start && i - start <= 0x7FFF) {
            UNICODE_STRING item;
            item.Buffer = const_cast<wchar_t*>(text + start);
            item.Length = static_cast<USHORT>((i - start) * sizeof(wchar_t));
            item.MaximumLength = item.Length;
            if (visit(&item, context))
                return true;
        }
        start = i + 1;
    }
    return false;
}

}  // namespace spdriver
