#pragma once
// The process-wide value store: typed values under narrow keys, shared by every module of the process
// that uses it (brand resolution keeps its answer there). The store is anchored in the window class
// "{2F6E1B84-9D0A-4C37-8E51-7A3D6C9B0E12}" of the process's main module, whose window-procedure field
// holds its address; no window of the class is ever made. It lives on the process heap and is never
// freed, so what a module wrote stays valid after that module is gone.
//
//     ksn::store::write("ksn::branding::setupkitBrand", ksn::branding::Brand::Zel);
//     auto brand = ksn::store::read<ksn::branding::Brand>("ksn::branding::setupkitBrand");  // 0 if absent
//     const wchar_t* folder = ksn::store::write_text("ksn::branding::setupkitDataFolder", L"C:\\...");
//
// Values are copied bytewise, so only trivially copyable types may be stored; each keeps the run-time
// type name of its type, and reading it as another type raises std::bad_cast. Finding or creating the
// store raises std::system_error (a system error code) or std::bad_alloc.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace ksn::store {

namespace impl {

// Copies the value of `key` to `destination` (of `size` bytes) and answers true; false when absent.
// Raises std::bad_cast when it was written with another type.
bool read(std::string_view key, const char* type_name, void* destination, std::size_t size);
void write(std::string_view key, const char* type_name, const void* value, std::size_t size);
// The text copied to the process heap (never freed); stored as a const wchar_t*.
const wchar_t* copy_text(std::wstring_view text);

}  // namespace impl

template <class T>
std::optional<T> find(std::string_view key) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    if (!impl::read(key, typeid(T).name(), &value, sizeof(T)))
        return std::nullopt;
    return value;
}

// The value of `key`, or the zero value (0, null) when it is absent.
template <class T>
T read(std::string_view key) {
    return find<T>(key).value_or(T{});
}

// Replaces the value of `key`.
template <class T>
void write(std::string_view key, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    impl::write(key, typeid(T).name(), &value, sizeof(T));
}

// Stores a private copy of `text` under `key` as a const wchar_t* and answers that copy.
inline const wchar_t* write_text(std::string_view key, std::wstring_view text) {
    const wchar_t* copy = impl::copy_text(text);
    write<const wchar_t*>(key, copy);
    return copy;
}

}  // namespace ksn::store
