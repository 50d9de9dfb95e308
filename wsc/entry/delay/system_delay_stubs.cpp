// The delay-load stubs of the system libraries wsc.dll delay-loads (entry/delay/*.def). The Windows headers
// declare these functions as imports, so the code calls through the import slots alone, which point at the
// stubs until the first call binds them; the linker drops an import stub nothing names, and would leave
// the slots pointing nowhere. Naming the stubs here keeps them.
extern "C" {
void shell32_get_folder_path_stub() __asm__("_SHGetFolderPathW@20");
void oleaut32_alloc_string_stub() __asm__("_SysAllocStringLen@8");
void oleaut32_free_string_stub() __asm__("_SysFreeString@4");
}

namespace {

[[gnu::used]] void (*const kept_stubs[])() = {shell32_get_folder_path_stub, oleaut32_alloc_string_stub,
                                              oleaut32_free_string_stub};

}  // namespace
