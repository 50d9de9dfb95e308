// Setupkit.dll, the stand-in setup library: the texts of the setup in a few languages ("LoadSetupString")
// and, as resource 54870 of type "FILE", the companion program sbr.exe. Built a second time without the
// export (SETUPKIT_WITHOUT_TEXTS), as an older setup library is.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#ifndef SETUPKIT_WITHOUT_TEXTS
namespace {

struct setup_text {
    std::int32_t id;
    WORD primary_language;
    const wchar_t* text;
};

// Other languages get the English texts.
constexpr setup_text texts[] = {
    {10106, LANG_ENGLISH, L"Updating the product"},
    {10108, LANG_ENGLISH, L"Please wait while the update is installed."},
    {10106, LANG_GERMAN, L"Das Produkt wird aktualisiert"},
    {10108, LANG_GERMAN, L"Bitte warten Sie, bis das Update installiert ist."},
    {10106, LANG_FRENCH, L"Mise \u00e0 jour du produit"},
    {10108, LANG_FRENCH, L"Veuillez patienter pendant l'installation de la mise \u00e0 jour."},
};

// A language told apart by more than its primary language: German with the phone-book sort order
// (MAKELCID(0x0407, SORT_GERMAN_PHONE_BOOK)) has texts of its own, so that a caller that passes only the
// low 16 bits of the language is seen.
constexpr std::uint32_t german_phone_book = 0x00010407;
constexpr setup_text phone_book_texts[] = {
    {10106, LANG_GERMAN, L"Das Produkt wird aktualisiert (Telefonbuch)"},
    {10108, LANG_GERMAN, L"Bitte warten Sie (Telefonbuch)."},
};

const wchar_t* find_text(std::int32_t id, WORD primary_language) {
    for (const setup_text& entry : texts) {
        if (entry.id == id && entry.primary_language == primary_language)
            return entry.text;
    }
    return nullptr;
}

}  // namespace

// Copies the text `id` in `language` into `buffer` (at most *size characters with the terminating zero)
// and sets *size to its length; an unknown identifier gives the empty text.
extern "C" __declspec(dllexport) void __cdecl LoadSetupString(std::int32_t id, wchar_t* buffer,
                                                              std::uint32_t* size, std::uint32_t language) {
    if (!buffer || !size || *size == 0)
        return;
    const wchar_t* text = nullptr;
    if (language == german_phone_book) {
        for (const setup_text& entry : phone_book_texts) {
            if (entry.id == id)
                text = entry.text;
        }
    }
    if (!text)
        text = find_text(id, PRIMARYLANGID(static_cast<LANGID>(language)));
    if (!text)
        text = find_text(id, LANG_ENGLISH);
    if (!text)
        text = L"";
    const std::size_t length = std::min<std::size_t>(std::wcslen(text), *size - 1);
    std::wmemcpy(buffer, text, length);
    buffer[length] = L'\0';
    *size = static_cast<std::uint32_t>(length);
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
