/*
 * Runs DecodeText over tables of small cases and compares the bytes it returns with expected
 * Windows-1252 text. A single parameterised test serves all the tables, which take the work stage
 * by stage: transfer encoding, conversion from the charset, then a clean-up that turns control
 * characters other than TAB, CR and LF into a question mark. Later stages also act on the output
 * of earlier ones, so a Base64 case can show question marks made by the clean-up. Two further
 * tests compare Quoted-Printable with a slow model in this file and send long texts through three
 * charset settings.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "decode/uDecode.h"

namespace {

struct TextCase {
    const char* name;
    // A std::string rather than a char pointer, so a case can hold a zero byte; that case builds
    // its text with the s suffix, which keeps the length.
    std::string text;
    std::string charset;
    // B and Q select Base64 and Quoted-Printable in either letter case; with 7 and 8 the text goes
    // to the charset stage as it is.
    char encoding;
    // Matters for Q only: the 8bit case sets it and its underscore still stays.
    bool underscoreAsSpace;
    std::string expected;  // Windows-1252
};

// GoogleTest finds this overload through the namespace of TextCase and shows the case name in a
// failure, not a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeTextTest, Decodes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(DecodeText(c.text, c.charset, c.encoding, c.underscoreAsSpace), c.expected);
}

using namespace std::string_literals;

const TextCase kBase64Cases[] = {
    {"padded", "SGFsbG8=", "ISO-8859-1", 'B', false, "Hallo"},
    {"unpadded", "SGFsbG8", "ISO-8859-1", 'B', false, "Hallo"},
    {"one byte", "YQ==", "ISO-8859-1", 'B', false, "a"},
    {"lower-case b", "YQ==", "ISO-8859-1", 'b', false, "a"},
    {"breaks and blanks between groups", "SGFs\r\n bG8 =", "ISO-8859-1", 'B', false, "Hallo"},
    {"= does not end a group", "YW=Jj", "", 'B', false, "abc"},
    {"padding in the middle is skipped", "YQ==YWJj", "", 'B', false, "a??&"},
    {"single final character yields nothing", "YWJjZ", "", 'B', false, "abc"},
    {"characters outside the alphabet skipped", "Y!W*J-j", "", 'B', false, "abc"},
    {"empty", "", "UTF-8", 'B', false, ""},
    {"UTF-8 in Base64", "w6TDtsO8", "UTF-8", 'B', false, "\xE4\xF6\xFC"},
};
INSTANTIATE_TEST_SUITE_P(Base64, DecodeTextTest, testing::ValuesIn(kBase64Cases));

// An = always takes the next two characters with it, whatever they are. In "x=\nab" the LF and the
// a are both used up by one bad escape, which leaves "x?b". With fewer than two characters after
// it, the = and the rest are dropped without a question mark.
const TextCase kQuotedPrintableCases[] = {
    {"escape at the very end", "Gr=FC=DF", "ISO-8859-1", 'Q', false, "Gr\xFC\xDF"},
    {"lower-case q", "Gr=FC", "ISO-8859-1", 'q', false, "Gr\xFC"},
    {"underscore as space", "a_b", "ISO-8859-1", 'Q', true, "a b"},
    {"underscore kept", "a_b", "ISO-8859-1", 'Q', false, "a_b"},
    {"soft line break", "Hal=\r\nlo", "ISO-8859-1", 'Q', false, "Hallo"},
    {"lower-case hex", "=e4=E4", "ISO-8859-1", 'Q', false, "\xE4\xE4"},
    {"bad hex", "=G1x", "ISO-8859-1", 'Q', false, "?x"},
    {"= before a lone LF", "x=\nab", "ISO-8859-1", 'Q', false, "x?b"},
    {"= before a blank", "x= ab", "ISO-8859-1", 'Q', false, "x?b"},
    {"= with one character left ends the text", "ab=4", "ISO-8859-1", 'Q', false, "ab"},
    {"= at the end", "ab=", "ISO-8859-1", 'Q', false, "ab"},
    {"escaped CR LF survives", "a=0D=0Ab", "", 'Q', false, "a\r\nb"},
    {"escaped zero becomes ?", "a=00b", "", 'Q', false, "a?b"},
};
INSTANTIATE_TEST_SUITE_P(QuotedPrintable, DecodeTextTest, testing::ValuesIn(kQuotedPrintableCases));

// Escapes, underscores and Base64 letters are plain text here, even with the underscore flag set.
const TextCase kNoTransferCases[] = {
    {"8bit passes", "a=E4_b", "", '8', true, "a=E4_b"},
    {"7bit passes", "SGFsbG8=", "", '7', false, "SGFsbG8="},
};
INSTANTIATE_TEST_SUITE_P(NoTransferEncoding, DecodeTextTest, testing::ValuesIn(kNoTransferCases));

// Names match without regard to letter case, and a fragment of a listed name is enough: 125 picks
// Windows-1250, where 0xA5 is a letter Windows-1252 lacks, hence the question mark. A name that
// matches nothing, such as one with a trailing blank, leaves the bytes alone, but the clean-up
// still runs. For SHIFT_JIS each byte counts as the code point of the same number, so 0x82 has no
// Windows-1252 counterpart while 0x81 comes back unchanged.
const TextCase kCharsetCases[] = {
    {"utf-8 lower case", "\xC3\xA4", "utf-8", '8', false, "\xE4"},
    {"iso-8859-2 lower case", "\xB9", "iso-8859-2", '8', false, "\x9A"},
    {"KOI8-R is identity", "\xC1\xE4", "KOI8-R", '8', false, "\xC1\xE4"},
    {"SHIFT_JIS is identity", "\x82\xA0\x81", "SHIFT_JIS", '8', false, "?\xA0\x81"},
    {"ISO-8859-1 0x80 is the euro sign", "\x80", "ISO-8859-1", '8', false, "\x80"},
    {"WINDOWS-1252 0x80 is the euro sign", "\x80", "WINDOWS-1252", '8', false, "\x80"},
    {"ISO-8859-15 euro and C1 from Windows-1252", "\xA4\x80\x9F", "ISO-8859-15", '8', false,
     "\x80\x80\x9F"},
    {"character the code page lacks", "\xA3", "ISO-8859-2", '8', false, "?"},
    {"unlisted name leaves bytes", "\xC3\xA4\x80", "X-UNKNOWN", '8', false, "\xC3\xA4\x80"},
    {"empty name leaves bytes", "\xC3\xA4", "", '8', false, "\xC3\xA4"},
    {"US-ASCII leaves bytes", "\xC3\xA4", "US-ASCII", '8', false, "\xC3\xA4"},
    {"fragment 8859-1 selects entry 1", "\x80", "8859-1", '8', false, "\x80"},
    {"fragment LATIN selects entry 1", "\x80", "latin", '8', false, "\x80"},
    {"fragment 125 selects Windows-1250", "\xA5", "125", '8', false, "?"},
    {"UTF8 without hyphen is unknown", "\xC3\xA4", "UTF8", '8', false, "\xC3\xA4"},
    {"name with a blank is unknown", "\xC3\xA4", "UTF-8 ", '8', false, "\xC3\xA4"},
    {"stage 3 after an unknown name", "\x01\x7F\x80", "X", '8', false, "??\x80"},
};
INSTANTIATE_TEST_SUITE_P(Charsets, DecodeTextTest, testing::ValuesIn(kCharsetCases));

// The decoder trusts the lead byte and takes the low six bits of what follows. So C3 24 gives 0xC0
// + 0x24 = 0xE4, a lone A4 gives 0x24, the dollar sign, and F0 90 83 A4 gives 0x100E4, cut to
// 0x00E4. When a lead byte asks for more bytes than are left, everything from it to the end
// becomes one question mark.
const TextCase kUtf8Cases[] = {
    {"two bytes", "\xC3\xA4", "UTF-8", '8', false, "\xE4"},
    {"three bytes", "\xE2\x82\xAC", "UTF-8", '8', false, "\x80"},
    {"four bytes give the low 16 bits", "\xF0\x90\x83\xA4", "UTF-8", '8', false, "\xE4"},
    {"continuation bytes not checked", "\xC3\x24", "UTF-8", '8', false, "\xE4"},
    {"lone continuation byte", "\xA4", "UTF-8", '8', false, "$"},
    {"cut off after one byte", "a\xC3", "UTF-8", '8', false, "a?"},
    {"cut off after two of three", "a\xE2\x82", "UTF-8", '8', false, "a?"},
    {"cut-off sequence swallows the rest", "a\xE2z", "UTF-8", '8', false, "a?"},
    {"eight-bit lead at the end", "\xFF", "UTF-8", '8', false, "?"},
    {"ASCII passes", "Hallo\tWelt", "UTF-8", '8', false, "Hallo\tWelt"},
};
INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTextTest, testing::ValuesIn(kUtf8Cases));

// A run packs 16-bit units into six-bit characters: AGE holds 18 bits, one unit and two spare
// bits, while AG holds 12 and yields nothing. A minus sign that ends a run is swallowed; another
// ending character, like the full stop, stays in the text.
const TextCase kUtf7Cases[] = {
    {"+- is a plus", "1 +- 1", "UTF-7", '8', false, "1 + 1"},
    {"run ended by -", "+AGEAYgBj-", "UTF-7", '8', false, "abc"},
    {"run ended by other text", "+AGE.", "UTF-7", '8', false, "a."},
    {"run to the end", "x+AOQ", "UTF-7", '8', false, "x\xE4"},
    {"lone + at the end dropped", "abc+", "UTF-7", '8', false, "abc"},
    {"+ before a non-Base64 character dropped", "a+.b", "UTF-7", '8', false, "a.b"},
    {"two characters yield nothing", "+AG-x", "UTF-7", '8', false, "x"},
    {"six characters yield two units", "+AGEAYg-", "UTF-7", '8', false, "ab"},
    {"eight-bit byte outside a run", "\xE4", "utf-7", '8', false, "\xE4"},
    {"euro sign", "+IKw-", "UTF-7", '8', false, "\x80"},
};
INSTANTIATE_TEST_SUITE_P(Utf7, DecodeTextTest, testing::ValuesIn(kUtf7Cases));

// The literal with 0x01 is split because b is a hex digit and would otherwise become part of the
// escape.
const TextCase kCleanUpCases[] = {
    {"TAB CR LF survive", "a\tb\r\nc", "ISO-8859-1", '8', false, "a\tb\r\nc"},
    {"0x01 and DEL",
     "a\x01"
     "b\x7F",
     "ISO-8859-1", '8', false, "a?b?"},
    {"zero byte", "a\0b"s, "", '8', false, "a?b"},
    {"high bytes stay", "\x80\xFF", "", '8', false, "\x80\xFF"},
};
INSTANTIATE_TEST_SUITE_P(CleanUp, DecodeTextTest, testing::ValuesIn(kCleanUpCases));

// Quoted-Printable as its steps read, byte by byte, then the clean-up; no charset.
std::string StepByStepQuotedPrintable(const std::string& text, bool underscoreAsSpace) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '=') {
            // An = without two characters after it ends the whole text, so nothing from it onwards
            // is copied.
            if (text.size() - i < 3) break;
            const std::string two = text.substr(i + 1, 2);
            i += 3;
            // A soft line break gives no output. It has to be tested before the hex check, which
            // would turn it into a question mark.
            if (two == "\r\n") continue;
            // Both digits are checked first because std::stoi throws on "G1" and would accept a
            // blank or a sign in front of a digit. The casts are needed since isxdigit is
            // undefined for negative values.
            const bool hex = std::isxdigit(static_cast<unsigned char>(two[0])) &&
                             std::isxdigit(static_cast<unsigned char>(two[1]));
            out.push_back(hex ? static_cast<char>(std::stoi(two, nullptr, 16)) : '?');
            continue;
        }
        out.push_back(c == '_' && underscoreAsSpace ? ' ' : c);
        ++i;
    }
    // Works on the decoded bytes, so a control character written as an escape is replaced just
    // like a raw one. Bytes from 0x80 up stay.
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t' && c != '\r' && c != '\n') || b == 0x7F) c = '?';
    }
    return out;
}

// Plain bytes go over several at a time: an escape, an underscore or a control character
// at every place of a text, near its end too, decodes as the steps say.
TEST(DecodeTextQuotedPrintable, EveryPlaceOfAnEscape) {
    const std::string plain = "abcdefghijklmnopqrs";
    for (const std::string insert :
         {"=41", "=e4", "_", "=\r\n", "=G1", "\x01", "\x7F", "=", "=4", "==3D", "_=5F_"}) {
        // Runs up to and including the size, so the insert also stands after the last plain
        // character.
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            const std::string text = plain.substr(0, at) + insert + plain.substr(at);
            for (const bool underscore : {false, true}) {
                EXPECT_EQ(DecodeText(text, "", 'Q', underscore),
                          StepByStepQuotedPrintable(text, underscore))
                    << at << " " << insert << " " << underscore;
                // Cuts the text right behind the insert. A bare = or =4 is then really incomplete,
                // whereas in the full text it usually takes letters of the plain text as its
                // digits.
                EXPECT_EQ(DecodeText(text.substr(0, at + insert.size()), "", 'Q', underscore),
                          StepByStepQuotedPrintable(text.substr(0, at + insert.size()), underscore))
                    << at << " " << insert << " " << underscore;
            }
        }
    }
}

// Output comes back whole across the 100000-character blocks of both buffers.
TEST(DecodeTextLong, CrossesBlocks) {
    for (const std::size_t size : {99999u, 100000u, 100001u, 250001u}) {
        std::string text;
        // 100000 is not a multiple of 26, so a lost, repeated or swapped block shifts the alphabet
        // and shows up in the comparison.
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
        EXPECT_EQ(DecodeText(text, "", '8', false), text) << size;
        EXPECT_EQ(DecodeText(text, "ISO-8859-1", '8', false), text) << size;
        EXPECT_EQ(DecodeText(text, "UTF-8", '8', false), text) << size;
    }
}

}  // namespace
