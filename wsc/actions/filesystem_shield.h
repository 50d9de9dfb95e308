#pragma once
// The complete sequences that turn the real-time file system shield on or off and tell Security Center.

namespace ksn::wsc {

// Opens the engine control library, logs "wsc starting filesystem shield", sets the shield provider's
// ProviderEnabled setting to 1, starts or resumes every FileSystemShield provider and reports the
// antivirus on (signatures up to date, sub-states 1) to Security Center; the library is closed on every
// path. A failure before the report, the settings call's included, raises and skips the report.
void start_filesystem_shield();
// The same with "wsc stopping filesystem shield", the providers stopped and the antivirus reported off.
void stop_filesystem_shield();

}  // namespace ksn::wsc
