/*
 * Checks the conversion between single bytes and UTF-16 units in both directions, then the same
 * for whole strings through QString. Each of the 256 bytes has a unit of its own, and a unit that
 * no byte stands for becomes '?'.
 */
#include <gtest/gtest.h>

#include <QString>

#include "decode/codepage.h"

namespace {

TEST(CodepageTest, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const char16_t unit = codepage::ToUnicode(static_cast<unsigned char>(b));
        EXPECT_EQ(static_cast<unsigned char>(codepage::FromUnicode(unit)), b) << b;
    }
}

struct UnitCase {
    unsigned char byte;
    char16_t unit;
};

// The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows-1252 and keep their own
// number, which makes the round trip complete.
TEST(CodepageTest, KnownMappings) {
    const UnitCase cases[] = {{0x41, u'A'},      {0x80, u'\u20AC'}, {0x81, u'\u0081'},
                              {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'},
                              {0x9D, u'\u009D'}, {0x9F, u'\u0178'}, {0x8A, u'\u0160'},
                              {0xE4, u'\u00E4'}, {0xFF, u'\u00FF'}, {0x00, u'\0'}};
    for (const UnitCase& c : cases) {
        EXPECT_EQ(codepage::ToUnicode(c.byte), c.unit) << int(c.byte);
        EXPECT_EQ(static_cast<unsigned char>(codepage::FromUnicode(c.unit)), c.byte) << int(c.byte);
    }
}

TEST(CodepageTest, MissingCharactersBecomeQuestionMarks) {
    // U+0080 has no byte because byte 0x80 is the euro sign.
    for (const char16_t unit : {u'\u0080', u'\u0082', u'\u009F', u'\u0100', u'\u4E00', u'\uFFFD',
                                u'\uFFFF', char16_t{0xD800}, u'\u2000'}) {
        EXPECT_EQ(codepage::FromUnicode(unit), '?') << int(unit);
    }
}

TEST(CodepageTest, EveryUnitMapsToItsOneByteOrQuestionMark) {
    int mapped = 0;
    for (int u = 0; u < 0x10000; ++u) {
        const char byte = codepage::FromUnicode(static_cast<char16_t>(u));
        // The question mark itself converts back to its own unit and so counts as mapped. No byte
        // can count for two units, so a total of 256 means every byte is reached.
        if (codepage::ToUnicode(static_cast<unsigned char>(byte)) == u) {
            ++mapped;
        } else {
            EXPECT_EQ(byte, '?') << u;
        }
    }
    EXPECT_EQ(mapped, 256);
}

TEST(CodepageTest, QStringRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString text = codepage::ToQString(all);
    // The text starts with a zero byte, so the size also shows that conversion does not stop
    // there.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0xE4), QChar(0xE4));
    EXPECT_EQ(codepage::FromQString(text), all);
}

TEST(CodepageTest, FromQStringReplacesMissingCharacters) {
    EXPECT_EQ(codepage::FromQString(QStringLiteral(u"H\u00F6he \u20AC \u4E00")), "H\xF6he \x80 ?");
    // A character outside the BMP is one '?', a lone surrogate too.
    EXPECT_EQ(codepage::FromQString(QString::fromUtf16(u"a\U0001F600b")), "a?b");
    // The literal is split because 'b' would otherwise be read as another digit of the hexadecimal
    // escape.
    EXPECT_EQ(codepage::FromQString(QString::fromUtf16(u"a\xD800"
                                                       u"b")),
              "a?b");
    EXPECT_EQ(codepage::FromQString(QString()), "");
}

}  // namespace
