/* detach_caller.dll: calls back into its host while the system tears the process's libraries down (its
 * DLL_PROCESS_DETACH at process exit), so that a test can run code at that moment. */
#include <windows.h>

static void (*detach_callback)(void);

__declspec(dllexport) void set_detach_callback(void (*callback)(void)) {
    detach_callback = callback;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    /* A non-null `reserved` on detach: the process is ending, not a FreeLibrary. */
    if (reason == DLL_PROCESS_DETACH && reserved && detach_callback)
        detach_callback();
    return TRUE;
}
