// trust_root.exe CERTIFICATE: adds a certificate (PEM or DER) to the local machine's trusted root store
// ("Root"), as the administrator of a machine that is to trust a vendor's code-signing root does. Prints
// "trusted root: SUBJECT"; exit 0 done (a root already there is replaced), 1 failed, 2 bad arguments.
// scripts/prefix runs it with the root of the product's signing certificate.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct store_closer {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct context_freer {
    void operator()(PCCERT_CONTEXT context) const { CertFreeCertificateContext(context); }
};

// DER bytes of a PEM text; a file that is not PEM is taken as DER already.
std::vector<BYTE> der_of(const std::vector<char>& file) {
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(file.size());
    if (!CryptStringToBinaryA(file.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr))
        return std::vector<BYTE>(file.begin(), file.end());
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(file.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    der.resize(size);
    return der;
}

int fail(const char* call) {
    std::fprintf(stderr, "trust_root: %s failed: 0x%08lx\n", call, GetLastError());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    constexpr const char* usage =
        "usage: trust_root CERTIFICATE\n"
        "Adds the certificate (PEM or DER) to the local machine's trusted root store. Exit codes: 0 added,\n"
        "1 it could not be read or added, 2 bad arguments.\n";
    if (argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == L'-') {
        std::fputs(usage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fputs("trust_root: cannot read the certificate\n", stderr);
        return 1;
    }
    const std::vector<BYTE> der = der_of(file);
    const std::unique_ptr<void, store_closer> store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
    if (!store)
        return fail("CertOpenStore");
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                          &added))
        return fail("CertAddEncodedCertificateToStore");
    const std::unique_ptr<const CERT_CONTEXT, context_freer> certificate(added);
    wchar_t subject[512] = L"";
    CertGetNameStringW(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, subject, 512);
    std::printf("trusted root: %ls\n", subject);
    return 0;
}
