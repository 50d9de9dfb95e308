// Loads wsc.dll from its own folder and calls run with the text of the variable WSC_RUN_TEXT ("<null>"
// passes a null pointer, "<bad>" a pointer to no memory, so that run crashes), then exits with the result;
// with WSC_RUN_THEN=throw it raises, after the run, a C++ exception that nobody catches instead.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

int wmain() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    HMODULE module = LoadLibraryExW((folder + L"wsc.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return static_cast<int>(GetLastError());
    using run_function = int(__stdcall*)(const wchar_t*);
    const auto run =
        reinterpret_cast<run_function>(reinterpret_cast<void*>(GetProcAddress(module, "_run@4")));
    if (!run)
        return static_cast<int>(GetLastError());

    std::wstring text(32767, L'\0');
    const DWORD text_length = GetEnvironmentVariableW(L"WSC_RUN_TEXT", text.data(), text.size());
    text.resize(text_length);
    if (text == L"<bad>")
        return run(reinterpret_cast<const wchar_t*>(0x10));
    const int result = run(text == L"<null>" ? nullptr : text.c_str());
    wchar_t then[16] = {};
    if (GetEnvironmentVariableW(L"WSC_RUN_THEN", then, 16) && std::wstring(then) == L"throw")
        throw std::runtime_error("the host's own failure after the run");
    return result;
}
