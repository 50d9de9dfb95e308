#include "crashguard/crash_notes.h"

#include "framework/log.h"

#include <cwchar>

namespace ksn::crashguard {

namespace {

constexpr const char* facility = "crashguard";

}  // namespace

crash_notes::crash_notes(crash_note_storage& storage) noexcept : storage_(&storage) {
    storage_->size = 0;
}

void crash_notes::add(int level, const char* format, int number) noexcept {
    crash_note note{level, format, nullptr, number, {}};
    if (!storage_) {
        write(note);
        return;
    }
    if (storage_->size < crash_note_storage::capacity)
        storage_->notes[storage_->size++] = note;
}

void crash_notes::add(int level, const wchar_t* format, const wchar_t* text, int number) noexcept {
    crash_note* note;
    crash_note immediate;
    if (!storage_) {
        note = &immediate;
    } else {
        if (storage_->size >= crash_note_storage::capacity)
            return;
        note = &storage_->notes[storage_->size++];
    }
    note->level = level;
    note->narrow = nullptr;
    note->wide = format;
    note->number = number;
    // Copied: the buffer it comes from may be reused before the line is written.
    std::size_t length = 0;
    for (; text && text[length] != L'\0' && length + 1 < sizeof note->text / sizeof note->text[0]; ++length)
        note->text[length] = text[length];
    note->text[length] = L'\0';
    if (!storage_)
        write(immediate);
}

void crash_notes::flush() noexcept {
    if (!storage_)
        return;
    for (std::size_t at = 0; at < storage_->size; ++at)
        write(storage_->notes[at]);
    storage_->size = 0;
}

// The text goes first and the number second: every wide format takes them in that order, and a format
// that takes fewer leaves the rest unread.
void crash_notes::write(const crash_note& note) noexcept {
    if (muted_)
        return;
    if (note.wide)
        log::write(note.level, facility, note.wide, note.text, note.number);
    else
        log::write(note.level, facility, note.narrow, note.number);
}

}  // namespace ksn::crashguard
