// A second process that talks to Security Center through COM, for the tests that need one:
//   isv_client register av|as|fw PATH NAME   registers; the exit code is the HRESULT
//   isv_client make_default N                N default-product requests; the exit code counts failures
//   isv_client update_status N               N antivirus UpdateStatus calls (on, up to date); prints
//                                            "pending=P ok=K other=O"
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "wsc_isv.h"

namespace {

using Microsoft::WRL::ComPtr;

template <class Interface>
ComPtr<Interface> make() {
    ComPtr<Interface> instance;
    CoCreateInstance(CLSID_WscIsv, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface),
                     reinterpret_cast<void**>(instance.GetAddressOf()));
    return instance;
}

template <class Interface>
HRESULT register_kind(const wchar_t* path, const wchar_t* name) {
    const ComPtr<Interface> instance = make<Interface>();
    if (!instance)
        return E_NOINTERFACE;
    BSTR path_text = SysAllocString(path), name_text = SysAllocString(name);
    const HRESULT result = instance->Register(path_text, name_text, 0, 0);
    SysFreeString(path_text);
    SysFreeString(name_text);
    return result;
}

int run(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"register" && argc == 5) {
        const std::wstring kind = argv[2];
        if (kind == L"av")
            return register_kind<IWscAVStatus4>(argv[3], argv[4]);
        if (kind == L"as")
            return register_kind<IWscASStatus>(argv[3], argv[4]);
        return register_kind<IWscFWStatus>(argv[3], argv[4]);
    }
    const int count = argc == 3 ? _wtoi(argv[2]) : 0;
    if (command == L"make_default") {
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            const ComPtr<IWscAVStatus3> instance = make<IWscAVStatus3>();
            if (!instance || FAILED(instance->MakeDefaultProductRequest()))
                ++failures;
        }
        return failures;
    }
    if (command == L"update_status") {
        int pending = 0, ok = 0, other = 0;
        for (int i = 0; i < count; ++i) {
            const ComPtr<IWscAVStatus> instance = make<IWscAVStatus>();
            const HRESULT result =
                instance ? instance->UpdateStatus(WSC_SECURITY_PRODUCT_STATE_ON, TRUE) : E_NOINTERFACE;
            (result == E_PENDING ? pending : result == S_OK ? ok : other)++;
        }
        std::printf("pending=%d ok=%d other=%d\n", pending, ok, other);
        return 0;
    }
    std::fprintf(stderr, "usage: isv_client register KIND PATH NAME | make_default N | update_status N\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int code = run(argc, argv);
    CoUninitialize();
    return code;
}
