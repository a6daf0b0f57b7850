#pragma once
// Append buffers that collect text one character at a time. Characters go into a fixed
// block inside the object; the growing text is extended only once per full block and when
// the text is fetched, so building long output character by character stays linear.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Collects 8-bit text.
class tString8 {
  public:
    static constexpr std::int32_t kBlockSize = 100000;

    tString8() = default;
    tString8(const tString8&) = delete;
    tString8& operator=(const tString8&) = delete;
    virtual ~tString8();

    // Empties the block and makes s the collected text.
    void SetText(std::string_view s);

    // Appends one byte.
    void Add(char c) {
        if (last == kBlockSize - 1) Flush();
        block[++last] = c;
    }

    // Appends count bytes, exactly as count calls of Add would.
    void Append(const char* bytes, std::size_t count) {
        while (count > 0) {
            if (last == kBlockSize - 1) Flush();
            const std::size_t room = static_cast<std::size_t>(kBlockSize - 1 - last);
            const std::size_t part = count < room ? count : room;
            std::memcpy(block + (last + 1), bytes, part);
            last += static_cast<std::int32_t>(part);
            bytes += part;
            count -= part;
        }
    }

    // Moves the filled part of the block (zero bytes included) to the text.
    void Flush();

    // Flushes and returns the collected text.
    const std::string& GetText();

    // Flushes and hands the collected text over; the buffer is empty afterwards.
    std::string TakeText();

    // Makes room for a text of the given length, so that flushes do not move it.
    void Reserve(std::size_t length) { text.reserve(length); }

  private:
    char block[kBlockSize + 1];
    std::int32_t last = -1;
    std::string text;
};

// Collects 16-bit units; the text is kept in the local code page, each flush converting the
// units of the block. In UTF-8 mode a high surrogate that ends the block waits in it for its
// partner; fetching the text turns one left alone into U+FFFD.
class tString16 {
  public:
    static constexpr std::int32_t kBlockSize = 100000;

    tString16() = default;
    tString16(const tString16&) = delete;
    tString16& operator=(const tString16&) = delete;
    virtual ~tString16();

    // Empties the block and makes s, converted to the local code page, the collected text.
    void SetText(std::u16string_view s);

    // Appends one 16-bit unit.
    void Add(char16_t c) {
        if (last == kBlockSize - 1) Flush();
        block[++last] = c;
    }

    // Converts the filled part of the block to the local code page and appends it to the text.
    void Flush() { Flush(false); }

    // Flushes and returns the collected text (local code page).
    const std::string& GetText();

    // Flushes and hands the collected text over; the buffer is empty afterwards.
    std::string TakeText();

    // Makes room for a text of the given length, so that flushes do not move it.
    void Reserve(std::size_t length) { text.reserve(length); }

  private:
    void Flush(bool final);

    char16_t block[kBlockSize + 1];
    std::int32_t last = -1;
    std::string text;
};
