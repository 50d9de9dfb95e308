#pragma once
// The instance GUID Security Center shows for a registered product. Security Center keeps one record per
// product and kind; the stand-in takes the registering process's image as the product's identity (the
// caller check reads the same image) and derives the GUID from it, so that a product keeps its GUID
// across unregistering and registering again: a name-based UUID (RFC 4122, version 5: SHA-1) in the
// namespace {6F0C4E2A-5B1D-4C8E-9A37-2D6B8E1F4C05}, of the UTF-8 text "KIND:IMAGE" (KIND av, as or fw;
// IMAGE the full path with the ASCII letters upper-cased, as Windows compares paths), written in upper
// case as Windows shows third-party GUIDs.

#include <string>

#include "product_kind.h"

namespace seccenter {

// "{0C6E31F2-...}". Raises std::system_error when the hash cannot be made.
std::wstring derived_instance_guid(product_kind kind, const std::wstring& image);

}  // namespace seccenter
