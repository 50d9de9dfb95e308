// Reads Security Center's WMI namespace as browsers and C++ inventory clients do on Windows, from WMI's
// documented client steps: COM for the process (CoInitializeEx, CoInitializeSecurity), the locator,
// ConnectServer, the proxy blanket on the services object (CoSetProxyBlanket: a client that cannot set it
// gives up), then a forward-only query (WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY) read with
// Next, each listed property read with Get.
//   wmi_client NAMESPACE QUERY PROPERTY...
// prints one line per object, each property as NAME=VALUE:TYPE ("text":VT_BSTR, 266240:VT_I4, -1:VT_BOOL,
// :VT_NULL), separated by spaces; exit code 0, or the failing HRESULT (printed with the step); -h or
// --help prints the usage, and bad arguments print it on standard error with exit code 2.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;

HRESULT fail(const char* what, HRESULT result) {
    std::printf("%s failed: 0x%08lX\n", what, static_cast<unsigned long>(result));
    return result;
}

std::wstring shown(const VARIANT& value) {
    switch (value.vt) {
        case VT_BSTR:
            return L"\"" + std::wstring(value.bstrVal ? value.bstrVal : L"") + L"\":VT_BSTR";
        case VT_I4:
            return std::to_wstring(value.lVal) + L":VT_I4";
        case VT_BOOL:
            return std::to_wstring(value.boolVal) + L":VT_BOOL";
        case VT_NULL:
            return L":VT_NULL";
        default:
            return L":VT_" + std::to_wstring(value.vt);
    }
}

constexpr const char* usage =
    "usage: wmi_client NAMESPACE QUERY PROPERTY...\n"
    "Runs the WQL query in the WMI namespace (root\\SecurityCenter2...) as a browser does, the proxy "
    "blanket\n"
    "set, and prints each object's properties, one object a line: NAME=VALUE:TYPE.\n"
    "Exit codes: 0 listed, the failing HRESULT otherwise, 2 bad arguments.\n";

HRESULT run(int argc, wchar_t** argv) {
    // As Microsoft's WMI client example sets it; a process that already has its security keeps it.
    HRESULT result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(result) && result != RPC_E_TOO_LATE)
        return fail("CoInitializeSecurity", result);
    ComPtr<IWbemLocator> locator;
    if (FAILED(result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                         reinterpret_cast<void**>(locator.GetAddressOf()))))
        return fail("CoCreateInstance(CLSID_WbemLocator)", result);
    BSTR name_space = SysAllocString(argv[1]);
    ComPtr<IWbemServices> services;
    result = locator->ConnectServer(name_space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.GetAddressOf());
    SysFreeString(name_space);
    if (FAILED(result))
        return fail("IWbemLocator::ConnectServer", result);
    if (FAILED(result = CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                          RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                          EOAC_NONE)))
        return fail("CoSetProxyBlanket", result);
    BSTR language = SysAllocString(L"WQL"), query = SysAllocString(argv[2]);
    ComPtr<IEnumWbemClassObject> objects;
    result = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                 nullptr, objects.GetAddressOf());
    SysFreeString(language);
    SysFreeString(query);
    if (FAILED(result))
        return fail("IWbemServices::ExecQuery", result);
    for (;;) {
        ComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        result = objects->Next(WBEM_INFINITE, 1, object.GetAddressOf(), &returned);
        if (FAILED(result))
            return fail("IEnumWbemClassObject::Next", result);
        if (returned == 0)
            return S_OK;
        std::wstring line;
        for (int i = 3; i < argc; ++i) {
            VARIANT value;
            VariantInit(&value);
            if (FAILED(result = object->Get(argv[i], 0, &value, nullptr, nullptr)))
                return fail("IWbemClassObject::Get", result);
            line += (i > 3 ? L" " : L"") + std::wstring(argv[i]) + L"=" + shown(value);
            VariantClear(&value);
        }
        std::printf("%ls\n", line.c_str());
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    bool options = false;
    for (int i = 1; i < argc; ++i)
        options = options || argv[i][0] == L'-';
    if (argc < 4 || options) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const HRESULT result = run(argc, argv);
    CoUninitialize();
    std::fflush(stdout);
    return static_cast<int>(result);
}
