/* Linked into every DLL that carries its own copy of the C++ runtime (wsc_static_runtime): keeps the
 * DLL's exception frames known to its own unwinder.
 *
 * At load, the compiler's start-up code registers a module's unwind tables with the shared runtime
 * libgcc_s_dw2-1.dll instead of its own copy whenever that DLL is already loaded in the process. A
 * statically linked DLL loaded into such a host would then raise every exception into an unwinder that
 * knows none of its frames, and the process would end at its first throw. So when the shared runtime is
 * loaded at this point, the tables are registered with this module's own unwinder as well. They are
 * never removed: that registry lives in this module and goes with it (at process exit the start-up code
 * may already have removed the record from it, and removing it twice would abort). */
#include <windows.h>

#include <stdint.h>

void __register_frame_info(const void* begin, void* object);

/* A zero-length mark inside this module's unwind table section, to find the section by. */
__attribute__((section(".eh_frame"), used, aligned(4))) static const char eh_frame_mark[] = {};

/* libgcc's registration record: at most eight words on this target; zero-filled. */
static void* registration[16];

static const void* eh_frame_section(void) {
    HMODULE module = NULL;
    const IMAGE_DOS_HEADER* dos;
    const IMAGE_NT_HEADERS* nt;
    const IMAGE_SECTION_HEADER* section;
    uintptr_t mark = (uintptr_t)eh_frame_mark;
    WORD i;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            (LPCWSTR)eh_frame_mark, &module))
        return NULL;
    dos = (const IMAGE_DOS_HEADER*)module;
    nt = (const IMAGE_NT_HEADERS*)((const char*)module + dos->e_lfanew);
    section = IMAGE_FIRST_SECTION(nt);
    for (i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        uintptr_t start = (uintptr_t)module + section->VirtualAddress;
        if (mark >= start && mark < start + section->Misc.VirtualSize)
            return (const void*)start;
    }
    return NULL;
}

__attribute__((constructor)) static void register_own_frames(void) {
    if (!GetModuleHandleW(L"libgcc_s_dw2-1.dll"))
        return; /* the start-up code registered them with this module's own unwinder */
    const void* begin = eh_frame_section();
    if (begin)
        __register_frame_info(begin, registration);
}
