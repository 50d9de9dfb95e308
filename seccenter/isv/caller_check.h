#pragma once
// Security Center takes registrations and status only from a caller it trusts: a process whose image is
// linked with the integrity check (PE DllCharacteristics FORCE_INTEGRITY) and carries an Authenticode
// signature that verifies up to a root the machine trusts. Security Center sees the process at the other
// end of its call, not the module inside it that made the call, so the caller is the process image: the
// relay, whatever library it loaded. This server runs inside that process, so it checks its own process
// image (GetModuleFileNameW(NULL)).
//
// Wine's WinVerifyTrust checks the signature and the file's digest but accepts a chain whose root no store
// holds, so the chain of the signer is also checked here against the local machine's trusted roots
// (CertGetCertificateChain with the machine's chain engine, as the Security Center service, which runs as
// LocalSystem, has it, then CertVerifyCertificateChainPolicy).

#include <optional>
#include <string>

namespace seccenter {

// Why the calling process is refused ("C:\...\x.exe: not linked with FORCE_INTEGRITY"), or nothing when it
// is trusted or the check is turned off (wscctl script caller-check off). The image's verdict is worked
// out once per process: an image does not change under a running process. Raises std::system_error when
// the setting cannot be read.
std::optional<std::wstring> caller_refusal();

// The calling process's image (GetModuleFileNameW(NULL)), as long as it is. Raises std::system_error when
// it cannot be had.
std::wstring process_image();

}  // namespace seccenter
