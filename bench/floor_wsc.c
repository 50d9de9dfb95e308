/* The floor of a relay run: a wsc.dll written in C, without the C++ runtime, that makes exactly the
 * platform calls a run must make and nothing of the library's own. scripts/bench runs the relay with it
 * from a sibling folder of the program folder (which the installation's ProgramFolder value still
 * matches) and holds the real library's runs against it.
 *
 * Every run ("/update /x:y", asking nothing):
 *   - the process-wide value store's anchor: GetClassInfoExW, then RegisterClassExW of its window class;
 *   - the brand's registry reads: the process image path (GetModuleFileNameW, GetLongPathNameW), then
 *     "ProgramFolder" of each of the eleven candidate installation keys (32-bit view) and "DataFolder"
 *     of the one that has it;
 *   - the crash guard: dbghelp.dll looked for in the program folder, loaded from the system folder and
 *     MiniDumpWriteDump bound; the crash-handling thread started before the handlers (its four events
 *     and a thread with a 1 MiB stack reservation that waits until a crash, left to the process's end);
 *     the unhandled-exception filter and a vectored handler installed (and removed at the end); the
 *     setting FullDumpFraction read: dll_loader.dll and ksnProperty.dll loaded as the delay-load hook
 *     loads them, then the registry read the settings module makes for the key;
 *   - COM for the multithreaded apartment;
 *   - the log: log.dll loaded the same way, then one entry written as the log module writes it (the
 *     company, product and log folders opened one relative to the other and each checked: attributes,
 *     full name, owner and DACL (the two read in one call); the file opened relative to the log folder
 *     for appending without following a link and checked (attributes, names, full name), the writers'
 *     byte-range lock, one line, closed).
 * A svc update ("/svc ..."), in addition:
 *   - the trust check: the parent's id (NtQueryInformationProcess), the parent opened and its creation
 *     time compared, the brand's three self-protection devices opened and the trust request sent;
 *   - two worker threads, for the antivirus and the antispyware status, each making the readiness
 *     service query, reading the registered display name and making its Security Center instance and
 *     call; then on the calling thread the three substatus calls and the firewall's, each with its
 *     service query and instance. A status call that finds the relay's image not registered (its first
 *     run) registers it and calls once more, as the library does. */
#define COBJMACROS
#include <objbase.h>
#include <windows.h>
#include <winternl.h>

#include <wchar.h>

/* The Security Center ISV class and the three interfaces used, as slot tables. */
static const CLSID clsid_wsc_isv = {
    0xF2102C37, 0x90C3, 0x450C, {0xB3, 0xF6, 0x92, 0xBE, 0x16, 0x93, 0xBD, 0xF2}};
static const IID iid_av4 = {0x4DCBAFAC, 0x29BA, 0x46B1, {0x80, 0xFC, 0xB8, 0xBD, 0xE3, 0xC0, 0xAE, 0x4D}};
static const IID iid_as = {0x024E9756, 0xBA6C, 0x4AD1, {0x83, 0x21, 0x87, 0xBA, 0xE7, 0x8F, 0xD0, 0xE3}};
static const IID iid_fw = {0x9B8F6C6E, 0x8A4A, 0x4891, {0xAF, 0x63, 0x1A, 0x2F, 0x50, 0x92, 0x40, 0x40}};

typedef struct status_object status_object;
typedef HRESULT(STDMETHODCALLTYPE* method_0)(status_object*);
typedef HRESULT(STDMETHODCALLTYPE* method_1)(status_object*, DWORD);
typedef HRESULT(STDMETHODCALLTYPE* method_2)(status_object*, DWORD, BOOL);
typedef HRESULT(STDMETHODCALLTYPE* register_method)(status_object*, BSTR, BSTR, BOOL, BOOL);
/* Slots: 0-2 IUnknown, 3 Register, 4 Unregister, 5 UpdateStatus, 6-9 (unused here), 10-12 substatus. */
typedef struct {
    void* query_interface;
    void* add_ref;
    ULONG(STDMETHODCALLTYPE* release)(status_object*);
    register_method register_product;
    void* unregister_product;
    void* update_status;
    void* slots_6_9[4];
    method_1 substatus[3];
} status_table;
struct status_object {
    const status_table* table;
};

enum call { call_av, call_as, call_scan, call_settings, call_protection_update, call_fw };

static wchar_t program_folder[MAX_PATH];
static wchar_t data_folder[MAX_PATH];

static BOOL wscsvc_queried(void) {
    int attempt;
    for (attempt = 0; attempt < 5; ++attempt) {
        SC_HANDLE manager = OpenSCManagerW(NULL, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager ? OpenServiceW(manager, L"wscsvc", SERVICE_QUERY_STATUS) : NULL;
        SERVICE_STATUS status;
        BOOL queried = service && QueryServiceStatus(service, &status);
        DWORD error = GetLastError();
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
        /* Wine's service manager answers ERROR_INVALID_HANDLE to queries from two threads at once. */
        if (queried || error != ERROR_INVALID_HANDLE)
            return queried;
    }
    return FALSE;
}

static BOOL registry_text(HKEY root, const wchar_t* subkey, const wchar_t* name, wchar_t* text, DWORD size) {
    HKEY key;
    DWORD type = 0, bytes = size * sizeof(wchar_t);
    LSTATUS status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key);
    if (status != ERROR_SUCCESS)
        return FALSE;
    status = RegQueryValueExW(key, name, NULL, &type, (BYTE*)text, &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return FALSE;
    text[size - 1] = L'\0';
    return TRUE;
}

static HRESULT call_instance(status_object* instance, enum call which) {
    if (which == call_fw)
        return ((method_1)instance->table->update_status)(instance, 0);
    if (which == call_av || which == call_as)
        return ((method_2)instance->table->update_status)(instance, 0, TRUE);
    return instance->table->substatus[which - call_scan](instance, 1);
}

/* Security Center keeps a record per registering image: the first run of this relay registers it, as
 * the library does when a status call answers "not registered", with the name the product registered.
 * OLE automation is loaded only then, as the library delay-loads it. */
static HRESULT register_image(status_object* instance, const wchar_t* display_name) {
    typedef BSTR(WINAPI * alloc_function)(const OLECHAR*);
    typedef void(WINAPI * free_function)(BSTR);
    wchar_t image[MAX_PATH];
    HMODULE automation = LoadLibraryW(L"oleaut32.dll");
    alloc_function alloc_string =
        automation ? (alloc_function)(void*)GetProcAddress(automation, "SysAllocString") : NULL;
    free_function free_string =
        automation ? (free_function)(void*)GetProcAddress(automation, "SysFreeString") : NULL;
    BSTR path, name;
    HRESULT result = E_FAIL;
    if (alloc_string && free_string && GetModuleFileNameW(NULL, image, MAX_PATH)) {
        path = alloc_string(image);
        name = alloc_string(display_name);
        if (path && name)
            result = instance->table->register_product(instance, path, name, FALSE, FALSE);
        free_string(path);
        free_string(name);
    }
    return result;
}

static BOOL security_center_call(enum call which, const wchar_t* display_name) {
    const IID* iid = which == call_as ? &iid_as : which == call_fw ? &iid_fw : &iid_av4;
    status_object* instance = NULL;
    HRESULT result;
    if (!wscsvc_queried())
        return FALSE;
    if (FAILED(CoCreateInstance(&clsid_wsc_isv, NULL, CLSCTX_INPROC_SERVER, iid, (void**)&instance)))
        return FALSE;
    result = call_instance(instance, which);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && display_name &&
        SUCCEEDED(register_image(instance, display_name)))
        result = call_instance(instance, which);
    instance->table->release(instance);
    return SUCCEEDED(result);
}

/* A status call: the display name registered before read (to be compared with the current one), then
 * the call. */
static BOOL status_call(enum call which) {
    wchar_t name[260];
    if (!registry_text(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Software\\Orvik\\Wsc",
                       which == call_av   ? L"IWscAVStatus4"
                       : which == call_as ? L"IWscASStatus"
                                          : L"IWscFWStatus",
                       name, 260))
        wcscpy(name, L"Orvik Antivirus");
    return security_center_call(which, name);
}

/* A status worker joins the multithreaded apartment itself, as the library's do. */
static DWORD WINAPI status_worker(void* which) {
    BOOL made;
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED)))
        return 1;
    made = status_call((enum call)(INT_PTR)which);
    CoUninitialize();
    return made ? 0 : 1;
}

/* `folder` + "\\" + `name` into `path` (MAX_PATH characters). */
static void join_path(wchar_t* path, const wchar_t* folder, const wchar_t* name) {
    path[0] = L'\0';
    if (wcslen(folder) + 1 + wcslen(name) >= MAX_PATH)
        return;
    wcscpy(path, folder);
    wcscat(path, L"\\");
    wcscat(path, name);
}

static void read_brand(void) {
    static const wchar_t* const candidates[] = {
        L"SOFTWARE\\Orvik Software\\Orvik",   L"SOFTWARE\\ZEL\\Antivirus",
        L"SOFTWARE\\Orvik Software\\Pellor",  L"SOFTWARE\\ZEL\\Pellor",
        L"SOFTWARE\\Orvik Software\\Lumet",   L"SOFTWARE\\ZEL\\Lumet",
        L"SOFTWARE\\Orvik Software\\Quillan", L"SOFTWARE\\ZEL\\Harrow VPN",
        L"SOFTWARE\\Orvik Software\\Vardel",  L"SOFTWARE\\ZEL\\Vardel",
        L"SOFTWARE\\Morlen\\Pyx Tunnel"};
    wchar_t image[MAX_PATH], long_image[MAX_PATH], folder[MAX_PATH];
    size_t i;
    GetModuleFileNameW(NULL, image, MAX_PATH);
    GetLongPathNameW(image, long_image, MAX_PATH);
    for (i = 0; i < sizeof candidates / sizeof candidates[0]; ++i) {
        if (!registry_text(HKEY_LOCAL_MACHINE, candidates[i], L"ProgramFolder", folder, MAX_PATH))
            continue;
        if (registry_text(HKEY_LOCAL_MACHINE, candidates[i], L"DataFolder", data_folder, MAX_PATH) &&
            !program_folder[0])
            wcscpy(program_folder, folder);
    }
}

/* A suite module loaded as the delay-load hook loads it: through the loader, then by its full path. */
typedef HMODULE(__cdecl* load_dll_function)(const wchar_t*, const void*);
static HMODULE load_suite_module(HMODULE loader, const wchar_t* name) {
    wchar_t path[MAX_PATH];
    load_dll_function load_dll =
        (load_dll_function)(void*)GetProcAddress(loader, "_ZN3ksn10dll_loader8load_dllEPKwPKv");
    join_path(path, program_folder, name);
    if (load_dll)
        load_dll(path, NULL);
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

/* The crash-handling thread: crashes are handed to it, and it idles until one comes. */
static HANDLE crash_events[4];
static HANDLE crash_handler;

static DWORD WINAPI crash_handling_thread(void* context) {
    (void)context;
    WaitForSingleObject(crash_events[0], INFINITE);
    return 0;
}

static int start_crash_handling_thread(void) {
    int i;
    for (i = 0; i < 4; ++i) {
        crash_events[i] = CreateEventW(NULL, i >= 1, i == 3, NULL);
        if (!crash_events[i])
            return 0;
    }
    crash_handler =
        CreateThread(NULL, 1024 * 1024, crash_handling_thread, NULL, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    return crash_handler != NULL;
}

static LONG WINAPI no_filter(EXCEPTION_POINTERS* exception) {
    (void)exception;
    return EXCEPTION_CONTINUE_SEARCH;
}

/* One folder of the chain below `parent`: opened (or made) relative to it, not following a link, then its
 * attributes and full name read and (a folder) its owner and DACL in one call into a buffer on the stack,
 * as the product checks every level; a file's names are counted too, as for every log file it opens. */
static HANDLE open_level(HANDLE parent, const wchar_t* name, ULONG options, ACCESS_MASK access) {
    UNICODE_STRING text;
    OBJECT_ATTRIBUTES attributes;
    IO_STATUS_BLOCK status;
    HANDLE handle = NULL;
    FILE_ATTRIBUTE_TAG_INFO tag;
    FILE_STANDARD_INFO standard;
    struct {
        UNICODE_STRING name;
        wchar_t text[MAX_PATH];
    } full_name;
    ULONG returned;
    union {
        SECURITY_DESCRIPTOR_RELATIVE header;
        BYTE bytes[1024];
    } descriptor;
    DWORD needed;
    RtlInitUnicodeString(&text, name);
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, NULL);
    if (NtCreateFile(&handle, access | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, &attributes,
                     &status, NULL, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     options & FILE_DIRECTORY_FILE ? FILE_OPEN : FILE_OPEN_IF,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0) != 0)
        return NULL;
    GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
    if (!(options & FILE_DIRECTORY_FILE))
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard);
    NtQueryObject(handle, ObjectNameInformation, &full_name, sizeof full_name, &returned);
    if (options & FILE_DIRECTORY_FILE)
        GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor,
                                sizeof descriptor, &needed);
    return handle;
}

static void write_log_entry(void) {
    wchar_t root[MAX_PATH], company[MAX_PATH], product[MAX_PATH];
    const wchar_t* levels[3];
    char line[160];
    SYSTEMTIME now;
    OVERLAPPED range;
    HANDLE parent, level, file;
    DWORD written = 0;
    int length, tries, i;
    wchar_t* separator;
    /* The chain: the folder above the company folder opened by its path, then the company, product and
     * log folders each relative to the one above, the last one held. */
    wcscpy(root, data_folder);
    separator = wcsrchr(root, L'\\');
    if (!separator)
        return;
    wcscpy(product, separator + 1);
    *separator = L'\0';
    separator = wcsrchr(root, L'\\');
    if (!separator)
        return;
    wcscpy(company, separator + 1);
    *separator = L'\0';
    levels[0] = company;
    levels[1] = product;
    levels[2] = L"log";
    parent = CreateFileW(root, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (parent == INVALID_HANDLE_VALUE)
        return;
    for (i = 0; i < 3; ++i) {
        level = open_level(parent, levels[i], FILE_DIRECTORY_FILE,
                           FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE);
        CloseHandle(parent);
        if (!level)
            return;
        parent = level;
    }
    /* The file relative to the held folder, without following a link; appended to under the writers'
     * lock: one byte at 2^62 of the file itself, waited for at most 1 s. */
    file = open_level(parent, L"wsc_floor.log", FILE_NON_DIRECTORY_FILE, FILE_APPEND_DATA);
    if (!file) {
        CloseHandle(parent);
        return;
    }
    ZeroMemory(&range, sizeof(range));
    range.OffsetHigh = 0x40000000;
    for (tries = 0; tries < 100; ++tries) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
            break;
        Sleep(10);
    }
    GetLocalTime(&now);
    length = wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u.%03u p%lu t%lu L1 wsc: wsc started\r\n",
                       now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                       now.wMilliseconds, GetCurrentProcessId(), GetCurrentThreadId());
    WriteFile(file, line, (DWORD)length, &written, NULL);
    if (tries < 100)
        UnlockFileEx(file, 0, 1, 0, &range);
    CloseHandle(file);
    CloseHandle(parent);
}

static void trust_check(void) {
    typedef NTSTATUS(NTAPI * query_function)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    static const wchar_t* const devices[] = {L"\\\\.\\ksnSP_Handler", L"\\\\.\\KSNSP_Open", L"\\\\.\\KSNSP"};
    HANDLE opened[3];
    PROCESS_BASIC_INFORMATION basic;
    query_function query =
        (query_function)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    DWORD parent = 0, returned = 0, answer = 0;
    FILETIME created, exited, kernel, user, own;
    HANDLE process;
    int i;
    if (query && query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, NULL) == 0)
        parent = (DWORD)basic.InheritedFromUniqueProcessId;
    process = OpenProcess(SYNCHRONIZE | 0x1000, FALSE, parent);
    if (process) {
        WaitForSingleObject(process, 0);
        GetProcessTimes(process, &created, &exited, &kernel, &user);
        GetProcessTimes(GetCurrentProcess(), &own, &exited, &kernel, &user);
        CloseHandle(process);
    }
    for (i = 0; i < 3; ++i)
        opened[i] = CreateFileW(devices[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, 0, NULL);
    if (opened[1] != INVALID_HANDLE_VALUE)
        DeviceIoControl(opened[1], 0x8A532004, &parent, sizeof parent, &answer, sizeof answer, &returned,
                        NULL);
    for (i = 0; i < 3; ++i) {
        if (opened[i] != INVALID_HANDLE_VALUE)
            CloseHandle(opened[i]);
    }
}

#ifdef FLOOR_RUNTIME_WORK
/* A variant adds the C++ runtime's part of a run here (floor_locale.cpp). */
void floor_runtime_work(void);
#endif

__declspec(dllexport) int __stdcall run(const wchar_t* command_line) {
    WNDCLASSEXW anchor, found;
    wchar_t path[MAX_PATH];
    HMODULE dbghelp, loader, settings, log;
    void* handler;
    LPTOP_LEVEL_EXCEPTION_FILTER previous;
    DWORD fraction = 256, type, bytes = sizeof fraction;
    HKEY key;
    int made = 1;

    ZeroMemory(&anchor, sizeof anchor);
    anchor.cbSize = sizeof anchor;
    anchor.lpfnWndProc = DefWindowProcW;
    anchor.hInstance = GetModuleHandleW(NULL);
    anchor.lpszClassName = L"{A0C5E1B2-4F3D-4E8A-9B7C-6D5E4F3A2B1C}";
    found.cbSize = sizeof found;
    if (!GetClassInfoExW(anchor.hInstance, anchor.lpszClassName, &found) && !RegisterClassExW(&anchor))
        return 1;

    read_brand();

    join_path(path, program_folder, L"dbghelp.dll");
    dbghelp = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dbghelp) {
        GetSystemDirectoryW(path, MAX_PATH);
        wcscat(path, L"\\dbghelp.dll");
        dbghelp = LoadLibraryW(path);
    }
    if (!dbghelp || !GetProcAddress(dbghelp, "MiniDumpWriteDump"))
        return 2;
    if (!start_crash_handling_thread())
        return 2;
    previous = SetUnhandledExceptionFilter(no_filter);
    handler = AddVectoredExceptionHandler(0, no_filter);
    join_path(path, program_folder, L"dll_loader.dll");
    loader = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    settings = loader ? load_suite_module(loader, L"ksnProperty.dll") : NULL;
    if (!settings)
        return 3;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Software\\Orvik\\Settings\\avdef\\config\\Common",
                      0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, L"FullDumpFraction", NULL, &type, (BYTE*)&fraction, &bytes);
        RegCloseKey(key);
    }

    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED)))
        return 4;
    log = load_suite_module(loader, L"log.dll");
    if (!log)
        return 5;
    write_log_entry();
#ifdef FLOOR_RUNTIME_WORK
    floor_runtime_work();
#endif

    if (wcsstr(command_line, L"/svc")) {
        HANDLE workers[2];
        DWORD results[2] = {1, 1};
        int i;
        trust_check();
        workers[0] = CreateThread(NULL, 0, status_worker, (void*)(INT_PTR)call_av, 0, NULL);
        workers[1] = CreateThread(NULL, 0, status_worker, (void*)(INT_PTR)call_as, 0, NULL);
        for (i = 0; i < 2; ++i) {
            if (workers[i]) {
                /* A worker stuck in a call the stand-in never answers fails the round. */
                if (WaitForSingleObject(workers[i], 120000) == WAIT_OBJECT_0)
                    GetExitCodeThread(workers[i], &results[i]);
                CloseHandle(workers[i]);
            }
        }
        made = results[0] == 0 && results[1] == 0 && security_center_call(call_scan, NULL) &&
               security_center_call(call_settings, NULL) &&
               security_center_call(call_protection_update, NULL) && status_call(call_fw);
    }
    CoUninitialize();
    RemoveVectoredExceptionHandler(handler);
    SetUnhandledExceptionFilter(previous);
    return made ? 0 : 6;
}
