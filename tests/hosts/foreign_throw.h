#pragma once
// A C++ exception as another runtime raises it: the structured exception 0xE06D7363 with four parameters,
// whose throw-record pointers are offsets from the image base given as the fourth. Built in this
// executable's image, named as the type `name` ("class ksn::exceptions::fatal" or another).

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace wsc_test {

struct foreign_throw {
    struct descriptor {
        const void* vtable;
        void* spare;
        char name[64];
    } type;
    struct catchable {
        std::uint32_t properties, type;
        std::int32_t mdisp, pdisp, vdisp, size;
        std::uint32_t copy;
    } catchable_type;
    struct array {
        std::int32_t count;
        std::uint32_t types[1];
    } types;
    struct info {
        std::uint32_t attributes, unwind, forward_compat, catchable_types;
    } throw_info;
    ULONG_PTR parameters[4];

    explicit foreign_throw(const char* name) : type{}, catchable_type{}, types{}, throw_info{}, parameters{} {
        std::strncpy(type.name, name, sizeof type.name - 1);
        const auto base = reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr));
        auto offset = [base](const void* p) {
            return static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(p) - base);
        };
        catchable_type = {0, offset(&type), 0, -1, 0, 8, 0};
        types = {1, {offset(&catchable_type)}};
        throw_info = {0, 0, 0, offset(&types)};
        parameters[0] = 0x19930520;
        parameters[1] = 0;
        // The throw information itself is absolute; the pointers inside it are image-relative.
        parameters[2] = reinterpret_cast<ULONG_PTR>(&throw_info);
        parameters[3] = base;
    }
};

}  // namespace wsc_test
