// The product's user interface stand-in (OrvikUI.exe, ZELUI.exe): journals that it started, with its
// whole command line, and exits.
#include <windows.h>

#include "common/text.h"
#include "standin/journal.h"

int wmain() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring image(path, length);
    image = image.substr(image.find_last_of(L"\\/") + 1);
    const std::wstring component = image.substr(0, image.rfind(L'.'));
    suite_standin::journal_call_noexcept(component, L"start", seccenter::quoted(GetCommandLineW()), L"");
    return 0;
}
