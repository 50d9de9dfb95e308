#include "windows_products.h"

#include <optional>

#include "instance_guid.h"
#include "service_control.h"
#include "windows_version.h"

namespace seccenter {

namespace {

constexpr DWORD state_on = 0, state_off = 1;
constexpr DWORD windows_own_bit = 1u << 8;  // productState: one of Windows' own products

// The state a script gave the product, its own when it follows Windows, or nothing when it is not listed.
std::optional<DWORD> scripted_or(const wchar_t* key, DWORD own) {
    const std::optional<DWORD> script = windows_product_script(key);
    if (!script)
        return own;
    if (*script == windows_product_absent)
        return std::nullopt;
    return *script;
}

public_product defender(product_kind kind, bool other_antivirus_on) {
    const bool passive = windows_8_or_later() && other_antivirus_on;
    const bool running = service_state(L"WinDefend") == SERVICE_RUNNING;
    public_product product;
    product.kind = kind;
    product.windows_own = true;
    product.display_name = L"Windows Defender";
    product.instance_guid = L"{D68DDC3A-831F-4fae-9E44-DA132C1ACF46}";
    product.product_exe =
        windows_8_or_later() ? L"windowsdefender://" : L"%ProgramFiles%\\Windows Defender\\MSASCui.exe";
    product.reporting_exe = L"%ProgramFiles%\\Windows Defender\\MsMpeng.exe";
    product.state = running && !passive ? state_on : state_off;
    product.signatures_up_to_date = true;
    return product;
}

public_product firewall() {
    public_product product;
    product.kind = product_kind::fw;
    product.windows_own = true;
    product.in_wmi = false;
    product.display_name = L"Windows Firewall";
    // Windows does not publish its firewall's GUID: this one is the stand-in's own, derived as a
    // registered product's would be.
    product.instance_guid = derived_instance_guid(product_kind::fw, L"Windows Firewall");
    product.state = state_on;
    product.signatures_up_to_date = true;
    return product;
}

// Fills what follows from the state: the scripted state, productState and since when it is shown.
std::optional<public_product> shown(public_product product, const wchar_t* key, DWORD provider_bits) {
    const std::optional<DWORD> state = scripted_or(key, product.state);
    if (!state)
        return std::nullopt;
    product.state = *state;
    product.product_state = provider_bits << 16 | product_state_bits(*state) << 12 | windows_own_bit;
    product.timestamp = rfc1123_time(windows_product_shown_since(key, *state));
    return product;
}

}  // namespace

std::vector<public_product> windows_products(product_kind kind, bool other_antivirus_on) {
    std::vector<public_product> products;
    if (running_windows().major < 6)
        return products;
    std::optional<public_product> product;
    // Windows Defender's provider bits are those Windows shows for it: antivirus and automatic updates.
    if (kind == product_kind::as || (kind == product_kind::av && windows_8_or_later()))
        product = shown(defender(kind, other_antivirus_on), windows_defender_key, 0x06);
    else if (kind == product_kind::fw)
        product = shown(firewall(), windows_firewall_key, 0x01);
    if (product)
        products.push_back(std::move(*product));
    return products;
}

}  // namespace seccenter
