#pragma once
// The self-protection driver's devices and requests: one declaration for the library, which asks, and for
// the driver, which answers. This is a binary interface: change it on both sides at once. The header is
// freestanding so that the kernel-mode driver can include it.

#include <stdint.h>

namespace ksn::self_protection {

// One brand's three devices, named as in the DOS device namespace: user mode opens "\\.\" followed by the
// name; the driver links "\DosDevices\" followed by the name to its device object "\Device\" + name.
struct device_names {
    const wchar_t* handler;
    const wchar_t* open;
    const wchar_t* main;
};

inline constexpr device_names first_brand_devices{L"ksnSP_Handler", L"KSNSP_Open", L"KSNSP"};
inline constexpr device_names second_brand_devices{L"zelSP_Handler", L"ZELSP_Open", L"ZELSP"};

// Device I/O control codes in the layout of CTL_CODE: a device type from the vendor range, buffered
// transfer (METHOD_BUFFERED, 0) and any access (FILE_ANY_ACCESS, 0), because the library opens the
// devices for reading only.
inline constexpr uint32_t device_type = 0x8A53;

constexpr uint32_t control_code(uint32_t function) {
    return device_type << 16 | function << 2;
}

// "Is this process trusted?", sent on the open device. Input: trust_query. Output: trust_answer, whose
// value 0 means not trusted and any other value trusted.
inline constexpr uint32_t trust_request = control_code(0x801);

// "A crash dump of the sending process was written", sent on the open device. No input, no output.
inline constexpr uint32_t dump_notification_request = control_code(0x802);

struct trust_query {
    uint32_t process_id;
};

struct trust_answer {
    uint32_t trusted;
};

static_assert(sizeof(trust_query) == 4 && sizeof(trust_answer) == 4, "the requests carry 32-bit values");

}  // namespace ksn::self_protection
