#pragma once
// The records with which the language runtime describes a thrown C++ object to structured exception
// handling (exception code 0xE06D7363): the throw information and its list of catchable types, the
// thrown type itself first. On x86 the record's pointers are absolute; a record with a fourth parameter
// gives an image base, and the pointers are then 32-bit offsets from it.

#include <windows.h>

#include <cstdint>

namespace ksn::crashguard {

constexpr DWORD cpp_exception_code = 0xE06D7363;
constexpr ULONG_PTR cpp_exception_magic = 0x19930520;

struct type_descriptor {
    const void* type_info_vtable;
    void* spare;
    char name[1];  // zero-terminated, as long as it needs
};

struct pmd {
    std::int32_t member_displacement;
    std::int32_t vbtable_displacement;  // -1: no virtual base
    std::int32_t vbtable_offset;
};

// Pointer members are offsets when the record carries an image base.
struct catchable_type {
    std::uint32_t properties;
    std::uint32_t type;  // type_descriptor
    pmd this_displacement;
    std::int32_t size;
    std::uint32_t copy_function;
};

struct catchable_type_array {
    std::int32_t count;
    std::uint32_t types[1];  // catchable_type, `count` of them
};

struct throw_info {
    std::uint32_t attributes;
    std::uint32_t unwind;
    std::uint32_t forward_compat;
    std::uint32_t catchable_types;  // catchable_type_array
};

// Indices of the exception record's parameters.
constexpr DWORD parameter_magic = 0;
constexpr DWORD parameter_object = 1;
constexpr DWORD parameter_throw_info = 2;
constexpr DWORD parameter_image_base = 3;

}  // namespace ksn::crashguard
