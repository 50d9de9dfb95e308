// The identifiers wscapi.dll exports as data (wscapi.def maps them to their public names,
// CLSID_WSCProductList and IID_IWSCProductList): clients that link Windows' wscapi.lib import them from
// the DLL, and inventory agents look them up with GetProcAddress.
#include "wsc_product_list.h"

extern "C" {

extern const CLSID wscapi_export_clsid_product_list;
extern const IID wscapi_export_iid_product_list;

const CLSID wscapi_export_clsid_product_list = CLSID_WSCProductList;
const IID wscapi_export_iid_product_list = IID_IWSCProductList;

}  // extern "C"
