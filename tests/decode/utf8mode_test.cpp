// Text as its author wrote it, in both settings of the local code page: what DecodeHeader and
// DecodeText give, shown as UTF-8 (the form a window or the command line shows).

#include <gtest/gtest.h>

#include <QString>
#include <initializer_list>
#include <string>
#include <string_view>

#include "decode/LangStr.h"
#include "decode/codepage.h"
#include "decode/localtext.h"
#include "decode/uDecode.h"

namespace {

using codepage::CodePage;

// Sets the local code page for one test and puts the libraries' default back after it.
class InCodePage {
  public:
    explicit InCodePage(CodePage page) { codepage::SetLocalCodePage(page); }
    ~InCodePage() { codepage::SetLocalCodePage(CodePage::Windows1252); }
    InCodePage(const InCodePage&) = delete;
    InCodePage& operator=(const InCodePage&) = delete;
};

struct ShownCase {
    const char* name;
    std::string text;
    // A header line for DecodeHeader when empty; else DecodeText's charset and encoding.
    std::string charset;
    char encoding;
    std::size_t cut;          // the result cut at a character boundary after this many bytes
    std::string windows1252;  // shown, in Windows-1252 mode
    std::string utf8;         // shown, in UTF-8 mode
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Decoded(const ShownCase& c) {
    std::string local = c.charset.empty() && c.encoding == 0
                            ? DecodeHeader(c.text)
                            : DecodeText(c.text, c.charset, c.encoding, false);
    if (c.cut < local.size()) local.resize(codepage::CharacterBoundary(local, c.cut));
    return codepage::ToQString(local).toStdString();
}

class ShownTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, InWindows1252Mode) {
    const InCodePage mode(CodePage::Windows1252);
    EXPECT_EQ(Decoded(GetParam()), GetParam().windows1252);
}

TEST_P(ShownTextTest, InUtf8Mode) {
    const InCodePage mode(CodePage::Utf8);
    EXPECT_EQ(Decoded(GetParam()), GetParam().utf8);
}

constexpr std::size_t kWhole = std::string::npos;

std::string Joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) out.append(piece);
    return out;
}

std::string Repeated(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

const ShownCase kShownCases[] = {
    {"UTF-8 encoded word", "=?UTF-8?Q?=C5=81=C3=B3d=C5=BA?=", "", 0, kWhole, "?ód?", "Łódź"},
    {"KOI8-R encoded word", "=?KOI8-R?B?6dfBziDwxdTSz9c=?=", "", 0, kWhole, "é×ÁÎ ðÅÔÒÏ×",
     "Иван Петров"},
    {"ISO-8859-2 encoded word", "=?iso-8859-2?Q?Za=BF=F3=B3=E6_g=EA=B6l=B1_ja=BC=F1?=", "", 0,
     kWhole, "Za?ó?? g??l? ja??", "Zażółć gęślą jaźń"},
    {"ISO-8859-7 encoded word", "=?ISO-8859-7?Q?=D3=F9=EA=F1=DC=F4=E7=F2?=", "", 0, kWhole,
     "????????", "Σωκράτης"},
    {"emoji in an encoded word", "=?UTF-8?B?8J+YgA==?= ok", "", 0, kWhole, "? ok", "😀 ok"},
    {"raw UTF-8 in a header",
     "Subject: Gr\xC3\xBC\xC3\x9F"
     "e",
     "", 0, kWhole, "Subject: GrÃ¼ÃŸe", "Subject: Grüße"},
    {"raw Latin-1 in a header",
     "Subject: Gr\xFC\xDF"
     "e",
     "", 0, kWhole, "Subject: Grüße", "Subject: Grüße"},
    {"raw Latin-1 beside an encoded word", "K\xF6ln =?UTF-8?Q?=C5=81=C3=B3d=C5=BA?=", "", 0, kWhole,
     "Köln ?ód?", "Köln Łódź"},
    {"Windows-1252 encoded word", "=?windows-1252?Q?=80_=84Zitat=93?=", "", 0, kWhole, "€ „Zitat“",
     "€ „Zitat“"},
    {"unknown charset is raw text", "=?X-UNKNOWN?Q?=C3=A4?=", "", 0, kWhole, "Ã¤", "ä"},
    {"cut through a sequence", "=?UTF-8?Q?=C5=81=C3=B3d=C5=BA?=", "", 0, 3, "?ód", "Ł"},
    {"cut after a sequence", "=?UTF-8?Q?=C5=81=C3=B3d=C5=BA?=", "", 0, 4, "?ód?", "Łó"},
    {"body in KOI8-R", "\xE9\xD7\xC1\xCE", "koi8-r", '8', kWhole, "é×ÁÎ", "Иван"},
    {"body in SHIFT_JIS", "\x82\xA0", "Shift_JIS", '8', kWhole, "?\u00A0", "あ"},
    {"body in ISO-8859-2 quoted-printable", "=A3=F3d=BC", "ISO-8859-2", 'Q', kWhole, "?ód?",
     "Łódź"},
    {"declared UTF-8 with a bad sequence",
     "a\xE2\x82"
     "b\xFF"
     "c",
     "UTF-8", '8', kWhole, "a??", "a\uFFFDb\uFFFDc"},
    {"declared UTF-8 cut off at the end", "a\xF0\x9F\x98", "UTF-8", '8', kWhole, "a?", "a\uFFFD"},
    {"UTF-7 surrogate pair", "+2D3eAA-", "UTF-7", '8', kWhole, "??", "😀"},
    {"UTF-7 lone surrogate", "a+2D0-b", "UTF-7", '8', kWhole, "a?b", "a\uFFFDb"},
    {"C1 control in UTF-8",
     "a\xC2\x85"
     "b\x01",
     "UTF-8", '8', kWhole, "a?b?", "a?b?"},
    {"C1 byte of raw text",
     "a\x81"
     "b\x80",
     "", '8', kWhole, "a\u0081b€", "a?b€"},
    {"TAB, CR and LF stay", "a\tb\r\nc", "UTF-8", '8', kWhole, "a\tb\r\nc", "a\tb\r\nc"},
    {"TAB, CR and LF stay in long raw text",
     "Zeile eins\tGr\xC3\xBC\xC3\x9F"
     "e\r\nZeile zwei\t\x01\r\n",
     "", 'Q', kWhole, "Zeile eins\tGrÃ¼ÃŸe\r\nZeile zwei\t?\r\n",
     "Zeile eins\tGrüße\r\nZeile zwei\t?\r\n"},
    {"ISO-8859-1 0x80 stays the euro sign", "\x80", "ISO-8859-1", '8', kWhole, "€", "€"},
    {"ISO646-NO turns ASCII into letters", std::string(40, '['), "ISO646-NO", '8', kWhole,
     Repeated("Æ", 40), Repeated("Æ", 40)},
    {"VISCII turns control codes into letters", std::string(40, '\x14'), "VISCII", '8', kWhole,
     std::string(40, '?'), Repeated("Ỷ", 40)},
};
INSTANTIATE_TEST_SUITE_P(BothModes, ShownTextTest, testing::ValuesIn(kShownCases));

// Raw text character by character: a sequence that is UTF-8 or else one byte read as
// Windows-1252, control characters (C0 but TAB, LF, CR, DEL, C1) replaced by '?'.
std::string RawTextByCharacters(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = codepage::NextCharacter(text, i);
        const bool control =
            (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c < 0xA0);
        codepage::AppendUtf8(control ? U'?' : c, out);
    }
    return out;
}

// The clean-up goes over many bytes at a time: each kind of character at every place of a text
// longer than two such steps, among ASCII or among characters of two and three bytes (whose
// sequences run across the steps), gives what a reading character by character gives.
TEST(Utf8ModeTest, RawTextAtEveryPlace) {
    const InCodePage mode(CodePage::Utf8);
    const std::string_view pieces[] = {"\t",
                                       "\r\n",
                                       "\x01",
                                       "\x7F",
                                       "\xC2\x85",
                                       "\xC3\xA4",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       "\xE4",
                                       "\xC3",
                                       "\xE2\x82",
                                       "\xED\xA0\x80",
                                       "\xF4\x90\x80\x80",
                                       "\xE0\x80\x80",
                                       "\xC2\xA0",
                                       "\xF0\x9F\x98"};
    constexpr std::size_t kLength = 40;
    for (const std::string_view piece : pieces) {
        for (std::size_t at = 0; at + piece.size() <= kLength; ++at) {
            std::string text(at, 'a');
            text.append(piece);
            text.append(kLength - text.size(), 'b');
            EXPECT_EQ(DecodeText(text, "", '8', false), RawTextByCharacters(text))
                << testing::PrintToString(piece) << " at " << at;
        }
        for (const std::string_view around : {"\xC3\xA4", "\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"}) {
            for (std::size_t count = 0; count * around.size() + piece.size() <= kLength; ++count) {
                std::string text = Repeated(around, count);
                text.append(piece);
                while (text.size() < kLength) text.append(around);
                EXPECT_EQ(DecodeText(text, "", '8', false), RawTextByCharacters(text))
                    << testing::PrintToString(piece) << " after " << count << " times "
                    << testing::PrintToString(around);
            }
        }
    }
}

TEST(Utf8ModeTest, LocalTextConversions) {
    const InCodePage mode(CodePage::Utf8);
    // Local text is UTF-8; a byte that starts no sequence is read as Windows-1252.
    EXPECT_EQ(codepage::ToQString("\xC5\x81\xF6\xF0\x9F\x98\x80"), QString::fromUtf8("Łö😀"));
    EXPECT_EQ(codepage::FromQString(QString::fromUtf8("Łö😀")), "\xC5\x81\xC3\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(codepage::LocalToUtf8("K\xF6ln \xC5\x81"), "Köln Ł");
    EXPECT_EQ(codepage::Utf8ToLocal("\xC5\x81").text, "\xC5\x81");
    EXPECT_EQ(codepage::Utf8ToLocal("\xC5\x81").firstMissing, U'\0');
    std::string appended;
    codepage::AppendLocal(U'\u0141', appended);
    EXPECT_EQ(appended, "\xC5\x81");
    std::size_t at = 1;
    EXPECT_EQ(codepage::NextCharacter("a\xF0\x9F\x98\x80", at), U'\U0001F600');
    EXPECT_EQ(at, 5u);
    at = 0;
    EXPECT_EQ(codepage::NextCharacter("\xE4x", at), U'\u00E4');
    EXPECT_EQ(at, 1u);
}

TEST(Utf8ModeTest, CutsEndOnCharacterBoundaries) {
    const std::string text = "a\xC5\x81\xF0\x9F\x98\x80\xE4";  // a, Ł, 😀, a Latin-1 byte
    const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 3, 7, 8, 9};
    {
        const InCodePage mode(CodePage::Utf8);
        for (std::size_t length = 0; length <= text.size() + 1; ++length)
            EXPECT_EQ(codepage::CharacterBoundary(text, length), expected[length]) << length;
    }
    for (std::size_t length = 0; length <= text.size(); ++length)
        EXPECT_EQ(codepage::CharacterBoundary(text, length), length);
}

TEST(Utf8ModeTest, FoldsByUnicodeSimpleCaseFolding) {
    {
        const InCodePage mode(CodePage::Utf8);
        EXPECT_EQ(codepage::Folded("\xC5\x81\xC3\x93"
                                   "D\xC5\xB9"),
                  "\xC5\x82\xC3\xB3"
                  "d\xC5\xBA");
        EXPECT_EQ(codepage::Folded("\xD0\x94\xD0\xB4"), "\xD0\xB4\xD0\xB4");  // Дд
        EXPECT_EQ(codepage::Folded("\xCE\xA3\xCF\x83\xCF\x82"), "\xCF\x83\xCF\x83\xCF\x83");  // Σσς
        EXPECT_EQ(codepage::Folded("A\xE4"), "a\xE4");  // a byte that is no UTF-8 stays
        EXPECT_EQ(codepage::Folded("\xC8\xBA\xC8\xBA"), "\xE2\xB1\xA5\xE2\xB1\xA5");  // ȺȺ: longer
    }
    EXPECT_EQ(codepage::Folded("\xC4\x8A"), "\xE4\x9A");  // Windows-1252: Ä Š
}

TEST(Utf8ModeTest, RawTextRules) {
    EXPECT_EQ(codepage::MixedToUtf8("\xC3\xA4\xE4\xC3"), "ääÃ");
    EXPECT_EQ(codepage::Utf8OrWindows1252("\xC3\xA4"), "ä");
    EXPECT_EQ(codepage::Utf8OrWindows1252("\xC3\xA4\xE4"), "Ã¤ä");
}

TEST(Utf8ModeTest, SurrogatePairAcrossABlockFlush) {
    const InCodePage mode(CodePage::Utf8);
    tString16 units;
    for (std::int32_t i = 0; i < tString16::kBlockSize - 1; ++i) units.Add(u'a');
    units.Add(char16_t{0xD83D});  // fills the block
    units.Add(char16_t{0xDE00});
    units.Add(char16_t{0xD83D});  // left alone at the end
    const std::string text = units.TakeText();
    ASSERT_EQ(text.size(), static_cast<std::size_t>(tString16::kBlockSize - 1) + 4 + 3);
    EXPECT_EQ(text.substr(tString16::kBlockSize - 1), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

// In UTF-8 mode a decoded word may be longer than the word: umlauts in Base64 (three bytes
// of Latin-1 in four characters, six bytes of UTF-8), raw 8-bit bytes and bad sequences inside
// a word.
TEST(Utf8ModeTest, DecodedWordsLongerThanTheWord) {
    const InCodePage mode(CodePage::Utf8);
    const std::string umlauts = Repeated("\xC3\xA4\xC3\xB6\xC3\xBC", 12);
    const std::string word = Joined({"=?ISO-8859-1?B?", Repeated("5Pb8", 12), "?="});
    const struct {
        std::string header;
        std::string expected;
    } cases[] = {
        {word, umlauts},
        {Joined({"a ", word, " ", word, " b"}), Joined({"a ", umlauts, umlauts, " b"})},
        {Joined({"x=?UTF-8?Q?", std::string(40, '\xFF'), "?=y"}),
         Joined({"x", Repeated("\uFFFD", 40), "y"})},
        {Joined({"=?windows-1252?Q?", std::string(30, '\x80'), "?==?x?Q?a?="}),
         Joined({Repeated("€", 30), "a"})},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHeader(c.header), c.expected) << c.header;
}

TEST(Utf8ModeTest, HeaderNeedsDecoding) {
    EXPECT_FALSE(HeaderNeedsDecoding("Gr\xFC\xDF"));
    EXPECT_TRUE(HeaderNeedsDecoding("=?x?Q?y?="));
    const InCodePage mode(CodePage::Utf8);
    EXPECT_TRUE(HeaderNeedsDecoding("Gr\xFC\xDF"));
    EXPECT_FALSE(HeaderNeedsDecoding("Gr\xC3\xBC\xC3\x9F"));
}

}  // namespace
