#include "sysutil/registry.h"

#include "ksn/sysutil/scoped_handle.h"

#include <algorithm>

namespace ksn::sysutil::registry {
namespace {

// Success sets the last error as well, to 0, so no older code is left for the caller to see.
bool answer(LSTATUS status) {
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

bool missing(const wchar_t* subkey) {
    // RegOpenKeyExW opens the root itself for an empty name, and delete_key_tree would then empty
    // that root.
    return !subkey || !*subkey;
}

using reg_delete_key_ex = LSTATUS(WINAPI*)(HKEY, const wchar_t*, REGSAM, DWORD);

// RegDeleteKeyExW honours the view but is missing before Windows Vista x64 and Windows XP SP2 x64.
LSTATUS delete_key(HKEY root, const wchar_t* subkey, REGSAM view) {
    if (const HMODULE advapi = GetModuleHandleW(L"advapi32")) {
        if (const auto delete_ex = reinterpret_cast<reg_delete_key_ex>(
                reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExW"))))
            return delete_ex(root, subkey, view, 0);
    }
    // RegDeleteKeyW takes no view, so `view` has no effect on this path.
    return RegDeleteKeyW(root, subkey);
}

}  // namespace

// Works depth first, because Windows deletes only a key without subkeys. The first failure stops
// it, and what was deleted by then stays deleted.
bool delete_key_tree(HKEY root, const wchar_t* subkey, REGSAM view) {
    if (!root || missing(subkey))
        return answer(ERROR_INVALID_PARAMETER);
    unique_hkey key;
    LSTATUS status = RegOpenKeyExW(root, subkey, 0, KEY_ENUMERATE_SUB_KEYS | view, key.put());
    if (status != ERROR_SUCCESS)
        return answer(status);
    // Always index 0: every deleted subkey moves the next one there.
    wchar_t name[256];
    // Key names have at most 255 characters, so 256 leaves room for the terminator. Any failed
    // enumeration ends the loop, not only the end of the list; subkeys still there then make the
    // final delete_key fail.
    while (RegEnumKeyW(key.get(), 0, name, static_cast<DWORD>(std::size(name))) == ERROR_SUCCESS) {
        if (!delete_key_tree(key.get(), name, view)) {
            // Saved first, since closing the key may change the last error.
            status = static_cast<LSTATUS>(GetLastError());
            key.reset();
            return answer(status);
        }
    }
    // The key is still open here; Windows removes a deleted key once its last handle is closed.
    status = delete_key(root, subkey, view);
    key.reset();
    return answer(status);
}

bool key_exists(const wchar_t* subkey, REGSAM view) {
    if (missing(subkey))
        return answer(ERROR_INVALID_PARAMETER);
    unique_hkey key;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | view, key.put());
    key.reset();
    // An absent key answers false with code 0, which lets a caller tell it from a key that could
    // not be opened, such as one with access denied.
    SetLastError(status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

bool read_value(HKEY root, const wchar_t* subkey, const wchar_t* name, REGSAM view, std::vector<BYTE>& bytes,
                DWORD& type) {
    if (!root || missing(subkey))
        return answer(ERROR_INVALID_PARAMETER);
    unique_hkey key;
    LSTATUS status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | view, key.put());
    if (status != ERROR_SUCCESS)
        return answer(status);

    // The first call only learns the size; the value may grow between calls, which ERROR_MORE_DATA says.
    std::vector<BYTE> buffer;
    DWORD value_type = REG_NONE;
    DWORD size = 0;
    // For an 8-byte value the first pass has no buffer and learns size 8, and the second fills it.
    // Had the value grown to 12 in between, ERROR_MORE_DATA would bring 12 and a third pass. An
    // empty value ends after the first pass.
    for (;;) {
        buffer.resize(size);
        const bool size_only = buffer.empty();
        status = RegQueryValueExW(key.get(), name, nullptr, &value_type, size_only ? nullptr : buffer.data(),
                                  &size);
        if ((size_only && size != 0 && status == ERROR_SUCCESS) || status == ERROR_MORE_DATA)
            continue;
        break;
    }
    key.reset();
    if (status == ERROR_SUCCESS) {
        // The value may also have shrunk since it was measured: sized at 8 and read as 4, it keeps
        // 4 bytes.
        buffer.resize(std::min<std::size_t>(size, buffer.size()));
        bytes = std::move(buffer);
        type = value_type;
    }
    return answer(status);
}

bool read_string(HKEY root, const wchar_t* subkey, const wchar_t* name, REGSAM view, std::wstring& value) {
    std::vector<BYTE> bytes;
    DWORD type = REG_NONE;
    if (!read_value(root, subkey, name, view, bytes, type))
        return false;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes.size() % 2 != 0)
        return answer(ERROR_INVALID_DATA);

    // Stored strings need not end in a zero, so the text is built by length and then cut at its
    // first zero. Without one, find() gives npos and min() keeps the whole text.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    text.resize(std::min(text.size(), text.find(L'\0')));
    if (type == REG_EXPAND_SZ) {
        std::wstring expanded(text.size() + 1, L'\0');
        for (;;) {
            // `needed` counts the terminator: with room for 4 and 10 needed, the buffer grows to
            // 10 and the next pass leaves 9 characters. Looping also covers a variable that grows
            // between the passes.
            const DWORD needed =
                ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
            if (needed == 0)
                return false;  // ExpandEnvironmentStringsW left its code
            if (needed <= expanded.size()) {
                expanded.resize(needed - 1);  // without the terminating zero
                break;
            }
            expanded.resize(needed);
        }
        text = std::move(expanded);
    }
    value = std::move(text);
    return answer(ERROR_SUCCESS);
}

bool read_dword(const wchar_t* subkey, const wchar_t* name, REGSAM view, DWORD& value) {
    std::vector<BYTE> bytes;
    DWORD type = REG_NONE;
    if (!read_value(HKEY_LOCAL_MACHINE, subkey, name, view, bytes, type))
        return false;
    // The exact size matters, because the copy below writes as many bytes as were read.
    if (type != REG_DWORD || bytes.size() != sizeof(DWORD))
        return answer(ERROR_INVALID_DATA);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<BYTE*>(&value));
    return answer(ERROR_SUCCESS);
}

namespace {

bool write_value(const wchar_t* subkey, const wchar_t* name, DWORD type, const BYTE* data, DWORD size,
                 REGSAM view) {
    if (!subkey)
        return answer(ERROR_INVALID_PARAMETER);
    unique_hkey key;
    // Opens the key when it exists and otherwise creates it with any missing levels above it.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | view, nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key.get(), name, 0, type, data, size);
    key.reset();
    return answer(status);
}

}  // namespace

bool write_dword(const wchar_t* subkey, const wchar_t* name, DWORD value, REGSAM view) {
    return write_value(subkey, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value), view);
}

bool write_string(const wchar_t* subkey, const wchar_t* name, const std::wstring& text) {
    // The character after `length` is a zero either way: the text's own first zero or its terminator.
    const std::size_t length = std::min(text.size(), text.find(L'\0'));
    return write_value(subkey, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       (static_cast<DWORD>(length) + 1) * sizeof(wchar_t), 0);
}

}  // namespace ksn::sysutil::registry
