#include "public_view.h"

#include "text.h"
#include "windows_products.h"

namespace seccenter {

namespace {

constexpr DWORD state_on = 0, state_off = 1, state_snoozed = 2,
                state_expired = 3;  // as UpdateStatus takes them

DWORD provider_bits(product_kind kind) {
    switch (kind) {
        case product_kind::fw:
            return 0x01;
        case product_kind::av:
            return 0x04;
        case product_kind::as:
            return 0x08;
    }
    return 0;
}

public_product published_product(const provider_record& record) {
    public_product product;
    product.kind = record.kind;
    product.display_name = record.display_name;
    product.instance_guid = record.instance_guid;
    product.product_exe = record.path;
    product.reporting_exe = record.reporting_image;
    product.timestamp = rfc1123_time(record.last_change);
    product.product_state = product_state_value(record);
    product.state = record.state.value_or(state_off);
    product.signatures_up_to_date = record.signatures_up_to_date.value_or(0) != 0;
    product.scan_substatus = record.scan_substatus.value_or(0);
    product.settings_substatus = record.settings_substatus.value_or(0);
    product.protection_update_substatus = record.protection_update_substatus.value_or(0);
    return product;
}

}  // namespace

DWORD product_state_bits(DWORD state) {
    switch (state) {
        case state_on:
            return 1;
        case state_snoozed:
            return 2;
        case state_expired:
            return 3;
        default:
            return 0;  // off
    }
}

DWORD product_state_value(const provider_record& record) {
    DWORD value = provider_bits(record.kind) << 16;
    value |= product_state_bits(record.state.value_or(state_off)) << 12;
    if (record.kind != product_kind::fw && record.signatures_up_to_date.value_or(0) == 0)
        value |= 1u << 4;
    return value;
}

std::wstring rfc1123_time(std::uint64_t ticks) {
    if (ticks == 0)
        return {};
    // FILETIME holds the 64-bit count as two halves; the first cast keeps the low 32 bits.
    const FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&file_time, &t))
        return {};
    // Fixed English names, since RFC 1123 dates do not follow the user's locale. The order matches
    // wDayOfWeek, where Sunday is 0.
    static constexpr const wchar_t* days[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
    static constexpr const wchar_t* months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    // wMonth counts from 1, so adding 11 modulo 12 gives the index: December is (12 + 11) % 12 =
    // 11.
    return format(L"%s, %02u %s %04u %02u:%02u:%02u GMT", days[t.wDayOfWeek % 7], t.wDay,
                  months[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
}

std::vector<public_product> published_products(product_kind kind) {
    // Whether a registered antivirus is on decides Windows Defender's state, listed among these two kinds.
    bool antivirus_on = false;
    if (kind != product_kind::fw) {
        for (const provider_record& record : read_providers(product_kind::av))
            antivirus_on = antivirus_on || record.state == state_on;
    }
    std::vector<public_product> products = windows_products(kind, antivirus_on);
    const std::size_t windows_count = products.size();
    for (const provider_record& record : read_providers(kind))
        products.push_back(published_product(record));
    if (products.empty())
        return products;
    std::size_t chosen = 0;  // Windows' own, else the first registered
    for (std::size_t i = windows_count; i < products.size(); ++i) {
        if (products[i].state == state_on) {
            chosen = i;
            break;
        }
    }
    products[chosen].is_default = true;
    return products;
}

}  // namespace seccenter
