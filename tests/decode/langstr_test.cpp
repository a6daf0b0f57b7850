/*
 * Checks the two collecting buffers, tString8 for bytes and tString16 for UTF-16 units, which
 * gather elements in a block and append it to their text when flushed. Pattern functions supply
 * element i and the byte expected for it, so whole texts can be compared at sizes around the block
 * limit. The other tests cover how SetText, Flush, GetText and TakeText treat elements still
 * waiting in the block.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "decode/LangStr.h"

namespace {

// Sizes around the 100000-element block: one short, exactly full, one over, two blocks over.
constexpr std::size_t kSizes[] = {99999, 100000, 100001, 200001};

// A byte pattern with zero bytes, some of them right at the block edges.
char ByteAt(std::size_t i) {
    // Indexes 99999 and 100000 are the last byte of one block and the first of the next; a zero
    // there exposes code that takes it for the end of the text.
    if (i % 100000 == 99999 || i % 100000 == 0 || i % 7 == 3) return '\0';
    return static_cast<char>('A' + i % 50);
}

// Units whose local bytes are known: U+0000, U+20AC (0x80), U+00E4, ASCII, a missing one.
char16_t UnitAt(std::size_t i) {
    if (i % 100000 == 99999 || i % 100000 == 0) return u'\0';
    switch (i % 5) {
        case 0:
            return u'\u20AC';
        case 1:
            return u'\u00E4';
        case 2:
            return u'\u4E00';
        default:
            return static_cast<char16_t>('a' + i % 26);
    }
}

// Must stay in step with UnitAt, branch by branch. U+4E00 has no Windows-1252 byte and becomes a
// question mark, while U+0000 stays a zero byte.
char LocalAt(std::size_t i) {
    if (i % 100000 == 99999 || i % 100000 == 0) return '\0';
    switch (i % 5) {
        case 0:
            return '\x80';
        case 1:
            return '\xE4';
        case 2:
            return '?';
        default:
            return static_cast<char>('a' + i % 26);
    }
}

TEST(tString8Test, CollectsEveryByteAcrossBlocks) {
    for (const std::size_t size : kSizes) {
        auto buffer = std::make_unique<tString8>();
        std::string expected;
        for (std::size_t i = 0; i < size; ++i) {
            buffer->Add(ByteAt(i));
            expected.push_back(ByteAt(i));
        }
        EXPECT_EQ(buffer->GetText(), expected) << size;
        buffer->Add('z');  // adding after a fetch goes on from the collected text
        EXPECT_EQ(buffer->GetText(), expected + 'z') << size;
    }
}

TEST(tString16Test, ConvertsEveryUnitAcrossBlocks) {
    for (const std::size_t size : kSizes) {
        auto buffer = std::make_unique<tString16>();
        std::string expected;
        for (std::size_t i = 0; i < size; ++i) {
            buffer->Add(UnitAt(i));
            expected.push_back(LocalAt(i));
        }
        EXPECT_EQ(buffer->GetText(), expected) << size;
    }
}

// The x is still in the block when SetText is called and must not turn up later. The explicit
// lengths keep the zero byte.
TEST(tString8Test, SetTextDropsTheBlock) {
    auto buffer = std::make_unique<tString8>();
    buffer->Add('x');
    buffer->SetText(std::string("ab\0c", 4));
    buffer->Add('d');
    EXPECT_EQ(buffer->GetText(), std::string("ab\0cd", 5));
}

TEST(tString16Test, SetTextConvertsToLocal) {
    auto buffer = std::make_unique<tString16>();
    buffer->Add(u'x');
    buffer->SetText(u"\u00FC\u20AC\u0100");
    buffer->Add(u'!');
    EXPECT_EQ(buffer->GetText(), "\xFC\x80?!");
}

TEST(tString8Test, FlushOfEmptyBlockChangesNothing) {
    auto buffer = std::make_unique<tString8>();
    buffer->Flush();
    buffer->Flush();
    EXPECT_EQ(buffer->GetText(), "");
    EXPECT_EQ(buffer->TakeText(), "");
}

// Unlike GetText, TakeText leaves nothing behind, so the b stands alone.
TEST(tString8Test, TakeTextEmptiesTheBuffer) {
    auto buffer = std::make_unique<tString8>();
    buffer->Add('a');
    EXPECT_EQ(buffer->TakeText(), "a");
    buffer->Add('b');
    EXPECT_EQ(buffer->GetText(), "b");
}

}  // namespace
