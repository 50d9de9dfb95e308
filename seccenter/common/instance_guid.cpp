#include "instance_guid.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <system_error>

#include "text.h"

namespace seccenter {

namespace {

// The stand-in's namespace of name-based instance GUIDs, in network byte order.
constexpr std::array<unsigned char, 16> name_space = {0x6F, 0x0C, 0x4E, 0x2A, 0x5B, 0x1D, 0x4C, 0x8E,
                                                      0x9A, 0x37, 0x2D, 0x6B, 0x8E, 0x1F, 0x4C, 0x05};

[[noreturn]] void raise_status(NTSTATUS, const char* what) {
    throw std::system_error(static_cast<int>(ERROR_GEN_FAILURE), std::system_category(), what);
}

struct algorithm_closer {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~algorithm_closer() {
        if (handle)
            BCryptCloseAlgorithmProvider(handle, 0);
    }
};
struct hash_closer {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~hash_closer() {
        if (handle)
            BCryptDestroyHash(handle);
    }
};

std::array<unsigned char, 20> sha1(const std::string& name) {
    algorithm_closer algorithm;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
    if (status != 0)
        raise_status(status, "BCryptOpenAlgorithmProvider");
    hash_closer hash;
    if ((status = BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)) != 0)
        raise_status(status, "BCryptCreateHash");
    if ((status = BCryptHashData(hash.handle, const_cast<unsigned char*>(name_space.data()),
                                 static_cast<ULONG>(name_space.size()), 0)) != 0 ||
        (status =
             BCryptHashData(hash.handle, reinterpret_cast<unsigned char*>(const_cast<char*>(name.data())),
                            static_cast<ULONG>(name.size()), 0)) != 0)
        raise_status(status, "BCryptHashData");
    std::array<unsigned char, 20> digest{};
    if ((status = BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0)) != 0)
        raise_status(status, "BCryptFinishHash");
    return digest;
}

}  // namespace

std::wstring derived_instance_guid(product_kind kind, const std::wstring& image) {
    std::wstring folded = image;
    for (wchar_t& c : folded) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
    }
    const std::wstring identity = std::wstring(kind_name(kind)) + L":" + folded;
    std::array<unsigned char, 20> b = sha1(to_utf8(identity));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x50);  // version 5
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    return format(L"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

}  // namespace seccenter
