#include "caller_check.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <system_error>
#include <vector>

#include "common/store.h"
#include "common/text.h"
#include "ksn/sysutil/scoped_handle.h"

namespace seccenter {

namespace {

using ksn::sysutil::unique_resource;

// The traits tell unique_resource which value means no handle and how to release a real one. This
// is what lets chain_error return from any step without cleaning up by hand.
struct cert_store_traits {
    using handle_type = HCERTSTORE;
    static HCERTSTORE invalid() noexcept { return nullptr; }
    static void close(HCERTSTORE store) noexcept { CertCloseStore(store, 0); }
};
struct crypt_message_traits {
    using handle_type = HCRYPTMSG;
    static HCRYPTMSG invalid() noexcept { return nullptr; }
    static void close(HCRYPTMSG message) noexcept { CryptMsgClose(message); }
};
struct cert_context_traits {
    using handle_type = PCCERT_CONTEXT;
    static PCCERT_CONTEXT invalid() noexcept { return nullptr; }
    static void close(PCCERT_CONTEXT context) noexcept { CertFreeCertificateContext(context); }
};
struct cert_chain_traits {
    using handle_type = PCCERT_CHAIN_CONTEXT;
    static PCCERT_CHAIN_CONTEXT invalid() noexcept { return nullptr; }
    static void close(PCCERT_CHAIN_CONTEXT chain) noexcept { CertFreeCertificateChain(chain); }
};

// The flag as the loader mapped the image's headers.
bool forces_integrity() {
    // A null name gives the base address of the process's executable, even when this code runs
    // from a DLL. The NT headers lie e_lfanew bytes after that base.
    const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return (nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY) != 0;
}

// WinVerifyTrust's answer for the file: 0 when its Authenticode signature and digest verify.
LONG verify_signature(const std::wstring& path) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    // No dialogs, since the answer goes back to the calling code, and no revocation check is asked
    // for.
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // The verify call leaves state in data that only a second call with WTD_STATEACTION_CLOSE
    // frees, whatever the outcome. The status is kept from the first call, because the second one
    // reports on the closing.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status;
}

// The error of the signer's chain for code signing against the machine's trusted roots: S_OK when trusted,
// else the HRESULT of the failed step, of the chain policy (CERT_E_UNTRUSTEDROOT...) or of the chain's
// status (CERT_E_CHAINING for a chain without a root, CERT_E_WRONG_USAGE for a signer not made for code
// signing, TRUST_E_FAIL for any other fault of the chain).
HRESULT chain_error(const std::wstring& path) {
    unique_resource<cert_store_traits> store;
    unique_resource<crypt_message_traits> message;
    // Opens the PKCS #7 signature embedded in the file: store receives the certificates it
    // carries, message the signed message that names the signer.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, store.put(),
                          message.put(), nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD size = 0;
    // The first call only asks for the size, the second fills the buffer.
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size))
        return HRESULT_FROM_WIN32(GetLastError());
    std::vector<BYTE> signer_info(size);
    if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, signer_info.data(), &size))
        return HRESULT_FROM_WIN32(GetLastError());
    // CERT_FIND_SUBJECT_CERT matches on the issuer and serial number in the CERT_INFO. That
    // structure points into signer_info, so the buffer must outlive this call.
    const unique_resource<cert_context_traits> signer(CertFindCertificateInStore(
        store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
        reinterpret_cast<const CERT_INFO*>(signer_info.data()), nullptr));
    if (!signer)
        return HRESULT_FROM_WIN32(GetLastError());
    LPSTR code_signing[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = code_signing;
    unique_resource<cert_chain_traits> chain;
    // The machine's engine leaves out roots that only the current user trusts. Passing store lets
    // the chain use intermediate certificates embedded in the signature.
    if (!CertGetCertificateChain(HCCE_LOCAL_MACHINE, signer.get(), nullptr, store.get(), &chain_para, 0,
                                 nullptr, chain.put()))
        return HRESULT_FROM_WIN32(GetLastError());
    // Wine's chain policies pass a chain that ends short of any root (a signature that embeds only the
    // signer's certificate, whose issuer no store holds): the chain's own status is read first.
    const DWORD trust = chain.get()->TrustStatus.dwErrorStatus;
    if (trust & CERT_TRUST_IS_PARTIAL_CHAIN)
        return CERT_E_CHAINING;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value only says whether the policy could be evaluated; the verdict is in
    // status.dwError, so both are tested.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain.get(), &policy, &status))
        return HRESULT_FROM_WIN32(GetLastError());
    if (status.dwError != 0)
        return static_cast<HRESULT>(status.dwError);
    // Comes after the policy so that its more precise error wins. Any status bit still set at the
    // end gives TRUST_E_FAIL, so S_OK needs a chain with no error bits at all.
    if (trust & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return CERT_E_WRONG_USAGE;
    return trust == CERT_TRUST_NO_ERROR ? S_OK : TRUST_E_FAIL;
}

std::optional<std::wstring> image_refusal() {
    std::wstring image;
    try {
        // Fetched first and kept outside the try block, so that the handler can still name the
        // image when a later step throws. If this call itself throws, image is empty and a general
        // name is used.
        image = process_image();
        if (!forces_integrity())
            return image + L": not linked with FORCE_INTEGRITY";
        if (const LONG status = verify_signature(image); status != 0)
            return image + L": signature does not verify (WinVerifyTrust " + format_hresult(status) + L")";
        if (const HRESULT error = chain_error(image); error != S_OK)
            return image + L": signer not trusted (certificate chain " + format_hresult(error) + L")";
        return std::nullopt;
    } catch (...) {
        // What cannot be checked is not trusted.
        return (image.empty() ? std::wstring(L"process image") : image) + L": cannot be checked";
    }
}

}  // namespace

std::optional<std::wstring> caller_refusal() {
    // Read on every call, ahead of the stored verdict, so a change of the setting takes effect in
    // a running process.
    if (!caller_check_enabled())
        return std::nullopt;
    // Initialised by the first call that gets this far, with other threads waiting for it. The
    // verdict then stays for the life of the process, including one that says the image cannot be
    // checked.
    static const std::optional<std::wstring> refusal = image_refusal();
    return refusal;
}

std::wstring process_image() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "GetModuleFileNameW");
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length proves the path complete. The buffer then doubles, from 260 to 520 and
        // on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace seccenter
