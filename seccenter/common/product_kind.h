#pragma once
// The three kinds of provider Security Center keeps, and their names.

#include <optional>
#include <string>

namespace seccenter {

enum class product_kind { av, as, fw };
inline constexpr product_kind all_kinds[] = {product_kind::av, product_kind::as, product_kind::fw};

// "av", "as" or "fw".
const wchar_t* kind_name(product_kind kind);
// The kind named (ASCII letters in any case), or nothing.
std::optional<product_kind> kind_from_name(const std::wstring& name);

}  // namespace seccenter
