/*
 * Gathers units in a fixed block and moves them to a growing string, with last as the index of the
 * newest unit and -1 for an empty block.
 */
#include "decode/LangStr.h"

#include <utility>

#include "decode/codepage.h"

tString8::~tString8() = default;

void tString8::SetText(std::string_view s) {
    last = -1;
    text.assign(s);
}

void tString8::Flush() {
    if (last < 0) return;
    // The spare element takes this zero even when last is 99999.
    block[last + 1] = 0;
    text.append(block, static_cast<std::size_t>(last) + 1);
    last = -1;
}

const std::string& tString8::GetText() {
    Flush();
    return text;
}

std::string tString8::TakeText() {
    Flush();
    return std::exchange(text, std::string());
}

tString16::~tString16() = default;

void tString16::SetText(std::u16string_view s) {
    last = -1;
    text.clear();
    codepage::FromUnicode(s.data(), s.size(), text);
}

void tString16::Flush(bool final) {
    if (last < 0) return;
    block[last + 1] = 0;
    std::size_t count = static_cast<std::size_t>(last) + 1;
    const char16_t end = block[count - 1];
    const bool waits = !final && end >= 0xD800 && end < 0xDC00 && codepage::Utf8Mode();
    if (waits) --count;
    codepage::FromUnicode(block, count, text);
    last = -1;
    // When a full block ends in 0xD83D, 99999 units are converted and last becomes 0, so the next
    // Add puts the partner in block[1].
    if (waits) block[++last] = end;
}

const std::string& tString16::GetText() {
    Flush(true);
    return text;
}

std::string tString16::TakeText() {
    Flush(true);
    return std::exchange(text, std::string());
}
