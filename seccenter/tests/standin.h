#pragma once
// What the stand-in Security Center's tests share: wscctl of the prefix, a reset, COM instances.

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "wsc_isv.h"

namespace seccenter_test {

// The prefix's system folder with a trailing backslash (C:\windows\system32\).
std::wstring system_folder();

// Runs the installed wscctl with the arguments (each quoted).
wsc_test::process_result wscctl(const std::vector<std::wstring>& arguments);

// wscctl's output; the test fails when wscctl does not end with 0.
std::string wscctl_ok(const std::vector<std::wstring>& arguments);

// "INTERFACE.METHOD(ARGUMENTS) = RESULT" of the journal's calls whose text starts with `start`, in order.
std::vector<std::string> journal_calls(const std::string& start);

// Forgets providers, scripts and settings, empties the journal and makes sure wscsvc runs. The caller
// check is on again.
void reset_security_center();

// Windows Defender's service (WinDefend), whose state Windows Defender's entries in Security Center
// follow: `sc` of the prefix with the arguments (its output), and a wait of up to 10 s until the service is
// in the state ("RUNNING", "STOPPED"); false when it did not get there.
std::string sc(const std::wstring& arguments);
bool windows_defender_becomes(const char* state);

// Security Center serves Register, Unregister and the status calls only to a process whose image is
// signed and linked with the integrity check, as the product's relay is. A test process that calls the
// in-process server itself (or through a test host) is neither: its fixture lets every caller in after
// each reset (`wscctl script caller-check off`).
void serve_any_caller();

// A new instance of CLSID_WscIsv through Interface (the test fails when it cannot be made).
template <class Interface>
Microsoft::WRL::ComPtr<Interface> make_instance() {
    Microsoft::WRL::ComPtr<Interface> instance;
    const HRESULT result = CoCreateInstance(CLSID_WscIsv, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Interface),
                                            reinterpret_cast<void**>(instance.GetAddressOf()));
    if (FAILED(result))
        ADD_FAILURE() << "CoCreateInstance CLSID_WscIsv failed: 0x" << std::hex << result;
    return instance;
}

// An owned BSTR.
class bstr {
public:
    explicit bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
    ~bstr() { SysFreeString(value_); }
    bstr(const bstr&) = delete;
    bstr& operator=(const bstr&) = delete;
    operator BSTR() const { return value_; }

private:
    BSTR value_;
};

// Registers the product of Interface with a path and a display name; answers the HRESULT.
template <class Interface>
HRESULT register_product(const wchar_t* path, const wchar_t* name) {
    const auto instance = make_instance<Interface>();
    return instance ? instance->Register(bstr(path), bstr(name), 0, 0) : E_FAIL;
}

// The HRESULTs the stand-in answers.
inline constexpr HRESULT not_registered = static_cast<HRESULT>(0x80070002);
inline constexpr HRESULT server_unavailable = static_cast<HRESULT>(0x800706BA);

// Text as the tests compare it: narrow (wscctl writes UTF-8).
std::string narrow(const std::wstring& text);

}  // namespace seccenter_test
