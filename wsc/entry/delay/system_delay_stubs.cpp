// The delay-load stubs of the system libraries wsc.dll delay-loads (entry/delay/*.def). The Windows headers
// declare these functions as imports, so the code calls through the import slots alone, which point at the
// stubs until the first call binds them; the linker drops an import stub nothing names, and would leave
// the slots pointing nowhere. Naming the stubs here keeps them.
extern "C" {
void shell32_get_folder_path_stub() __asm__("_SHGetFolderPathW@20");
void shell32_execute_stub() __asm__("_ShellExecuteExW@4");
void oleaut32_alloc_string_stub() __asm__("_SysAllocStringLen@8");
void oleaut32_free_string_stub() __asm__("_SysFreeString@4");
void oleaut32_clear_variant_stub() __asm__("_VariantClear@4");
void oleaut32_init_variant_stub() __asm__("_VariantInit@4");
void userenv_create_environment_stub() __asm__("_CreateEnvironmentBlock@12");
void userenv_destroy_environment_stub() __asm__("_DestroyEnvironmentBlock@4");
void wtsapi32_enumerate_sessions_stub() __asm__("_WTSEnumerateSessionsW@20");
void wtsapi32_free_memory_stub() __asm__("_WTSFreeMemory@4");
void wtsapi32_query_user_token_stub() __asm__("_WTSQueryUserToken@8");
}

namespace {

[[gnu::used]] void (*const kept_stubs[])() = {
    shell32_get_folder_path_stub,     shell32_execute_stub,
    oleaut32_alloc_string_stub,       oleaut32_free_string_stub,
    oleaut32_clear_variant_stub,      oleaut32_init_variant_stub,
    userenv_create_environment_stub,  userenv_destroy_environment_stub,
    wtsapi32_enumerate_sessions_stub, wtsapi32_free_memory_stub,
    wtsapi32_query_user_token_stub};

}  // namespace
