/*
 * Checks the decoding of encoded words in mail headers, =?charset?Q?text?= and =?charset?B?text?=,
 * into the local code page. The tables of fixed cases run both DecodeHeader and a step-by-step
 * reference against the same expected bytes. The random and long texts have no written result, so
 * there the reference is the judge. One test switches the local code page to UTF-8 and has to
 * switch it back, because the fixed cases expect Windows-1252. The last part checks PosFrom, a
 * search with positions that count from 1.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/codepage.h"
#include "decode/localtext.h"
#include "decode/uDecode.h"
#include "tests/decode/headerreference.h"

namespace decode {
namespace {

struct HeaderCase {
    const char* name;
    std::string text;
    std::string expected;  // Windows-1252
};

// GoogleTest finds this function through the namespace of HeaderCase, so it has to stay beside the
// type. A failure then shows the case name in place of the members.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeHeaderTest : public testing::TestWithParam<HeaderCase> {};

// Running both on each case pins the reference to known results, which the agreement tests below
// rely on.
TEST_P(DecodeHeaderTest, Decodes) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(DecodeHeader(c.text), c.expected);
    EXPECT_EQ(ReferenceDecodeHeader(c.text), c.expected);
}

const HeaderCase kWordCases[] = {
    {"Q word with underscore and final escape", "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus?=",
     "Subject: Gr\xFC\xDF"
     "e aus"},
    {"two Q words joined across a blank", "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "ab"},
    {"two Q words joined across CR LF TAB", "=?ISO-8859-1?Q?a?=\r\n\t=?ISO-8859-1?Q?b?=", "ab"},
    {"blank before plain text stays", "=?ISO-8859-1?Q?a?= b", "a b"},
    {"blank after plain text stays", "x =?ISO-8859-1?Q?a?=", "x a"},
    {"B word then Q word, each by its own encoding",
     "=?UTF-8?B?w6Q=?= =?UTF-8?Q?=C3=B6?=", "\xE4\xF6"},
    {"lower-case markers", "=?iso-8859-1?q?=E4?= =?utf-8?b?w7Y=?=", "\xE4\xF6"},
    {"charset name passed in upper case", "=?utf-8?Q?=C3=BC?=", "\xFC"},
    {"word without closing keeps the rest", "=?ISO-8859-1?Q?a?= x =?ISO-8859-1?Q?b",
     "a x =?ISO-8859-1?Q?b"},
    {"joined word without closing: earlier word decoded", "=?ISO-8859-1?Q?a?= =?UTF-8?Q?b",
     "a=?UTF-8?Q?b"},
    {"merged word without closing: nothing decoded", "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b",
     "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b"},
    {"stray =? before a word", "a =? b =?UTF-8?Q?=C3=A4?= c", "a \xC3\xA4 c"},
    {"empty encoded text removed",
     "a=?ISO-8859-1?Q?"
     "?=b",
     "ab"},
    {"empty encoded text at the end",
     "a =?ISO-8859-1?Q?"
     "?=",
     "a "},
    {"empty charset name: no conversion", "=??Q?=C3=A4?=", "\xC3\xA4"},
    {"decoded =? is scanned again", "=?ISO-8859-1?Q?=3D=3FISO-8859-1=3FQ=3Fx=3F=3D?=", "x"},
    {"text without =? unchanged", "Subject: plain\r\n text", "Subject: plain\r\n text"},
    {"empty text", "", ""},
    {"=? with no marker", "a =? b", "a =? b"},
    {"marker without closing", "a =?X?Q?b", "a =?X?Q?b"},
    {"blank before a final =? stays", "=?ISO-8859-1?Q?a?= =?", "a =?"},
    {"header block with CR LF", "From: =?ISO-8859-1?Q?J=F6rg?= <j@x>\r\nSubject: Hi\r\n",
     "From: J\xF6rg <j@x>\r\nSubject: Hi\r\n"},
    {"control characters cleaned", "=?ISO-8859-1?Q?a=01b?=", "a?b"},
};
// The prefixes Words, Merge and MergedBase64 keep the three instantiations of this one suite
// apart; GoogleTest needs them to differ.
INSTANTIATE_TEST_SUITE_P(Words, DecodeHeaderTest, testing::ValuesIn(kWordCases));

// Only the run of words directly after a word, with its opening, merges into it: a later word
// of the same opening behind a word of another charset stays a word of its own.
const HeaderCase kMergeCases[] = {
    {"same opening behind another charset not merged",
     "=?UTF-8?Q?a?= =?ISO-8859-1?Q?b?= =?UTF-8?Q?=C3=A4?=", "ab\xE4"},
    {"B words around a Q word of another charset not merged",
     "=?UTF-8?B?w6Q=?= =?ISO-8859-1?Q?=F6?= =?UTF-8?B?w7w=?=", "\xE4\xF6\xFC"},
    {"chain of four Q words merged, characters split across words",
     "=?UTF-8?Q?=C3?= =?utf-8?q?=A4?= =?UTF-8?Q?b=C3?= =?UTF-8?Q?=B6?=",
     "\xE4"
     "b\xF6"},
    {"chain of three B words merged, characters split across words",
     "=?UTF-8?B?eMM?= =?UTF-8?B?pHnD?= =?UTF-8?B?tg==?=", "x\xE4y\xF6"},
    {"words merged across CR LF TAB",
     "=?UTF-8?Q?=C3?=\r\n\t=?UTF-8?Q?=A4?=\r\n\t=?UTF-8?Q?=C3=B6?=", "\xE4\xF6"},
    {"chain stops at the first other opening, the rest decoded on its own",
     "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A4?= =?ISO-8859-1?Q?x?= =?UTF-8?Q?=C3?= =?UTF-8?Q?=BC?=",
     "\xE4x\xFC"},
    {"?= before the first word stays", "a?==?UTF-8?Q?b?=", "a?=b"},
    {"?= in the charset name: the chain starts at the word's own closing",
     "=?a?=b?Q?x?= =?a?=b?q?y?=", "xy"},
    // Deleting the "?=" and the opening can join a final "?" of the word's text with a
    // leading "=" of the next word's: that pair is the closing then.
    {"merge that forms a closing ends the word there",
     "=?X?Q?a?"
     "?= =?X?Q?=b?=",
     "ab?="},
};
// In the split cases one word ends with byte C3 and the next starts with A4. Neither is valid
// UTF-8 alone, so the bytes must be joined before conversion to give E4. In the last case,
// deleting the closing, the blank and the second opening leaves "=?X?Q?a?=b?=". The word now
// closes right after "a", and "b?=" remains as plain text, hence "ab?=".
INSTANTIATE_TEST_SUITE_P(Merge, DecodeHeaderTest, testing::ValuesIn(kMergeCases));

// Merged Base64 words: each word's Base64 is decoded on its own and the bytes joined before
// the charset conversion, so padding ends a word and a character may span two words.
const HeaderCase kMergedBase64Cases[] = {
    {"two padded words", "Subject: =?UTF-8?B?w6Q=?= =?UTF-8?B?w7Y=?=", "Subject: \xE4\xF6"},
    {"padding ends each word", "=?utf-8?b?YWI=?= =?utf-8?b?Yw==?=", "abc"},
    {"three padded words", "=?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=\r\n =?UTF-8?B?Yw==?=", "abc"},
    {"B word and Q word of one charset not merged", "=?UTF-8?B?YQ==?= =?UTF-8?Q?b=C3?=", "ab?"},
    {"character split across unpadded words", "=?UTF-8?B?eMM?= =?UTF-8?B?pHk?=", "x\xE4y"},
    // The second deletion takes the first word's final "?" and the "=" that starts the next
    // word: the text is cut where that deletion was, after "QQ".
    {"merge that forms a closing, cut moves back",
     "=?U?B?QQ?"
     "?==?U?B?==?U?B?QUJD?=",
     "AABC"},
    {"character split, letter case of opening differs",
     "=?UTF-8?B?eMM?= =?utf-8?b?pHk?=", "x\xE4y"},
};
// "eMM" decodes to 78 C3 and "pHk" to A4 79, together "x\xE4y". In the case where the cut moves
// back, the first deletion leaves "=?U?B?QQ?==?U?B?QUJD?=" and the second leaves "=?U?B?QQQUJD?=".
// Decoded in one go, that would shift the bits of the second part. Cut after "QQ", it gives "A"
// and "ABC", so "AABC".
INSTANTIATE_TEST_SUITE_P(MergedBase64, DecodeHeaderTest, testing::ValuesIn(kMergedBase64Cases));

// Random texts rich in the pieces the algorithm reacts to: the fast implementation must
// give exactly what the step-by-step one gives.
TEST(DecodeHeaderAgreement, MatchesStepByStepVersion) {
    // Whole openings stand beside loose fragments so that complete words turn up often enough.
    // "?==?" closes one word and opens the next with no blank between, and "=3D=3F" decodes to a
    // new opening.
    const std::vector<std::string> pieces = {"=?",
                                             "?=",
                                             "?Q?",
                                             "?q?",
                                             "?B?",
                                             "?b?",
                                             "ISO-8859-1",
                                             "UTF-8",
                                             "utf-8",
                                             " ",
                                             "\r\n",
                                             "\t",
                                             "=",
                                             "?",
                                             "a",
                                             "YQ==",
                                             "w6Q",
                                             "=C3",
                                             "=A4",
                                             "_",
                                             "x",
                                             "=?UTF-8?B?",
                                             "=?ISO-8859-1?Q?",
                                             "?==?",
                                             "?==?UTF-8?B?",
                                             "=3D=3F",
                                             "Zg"};
    // With a fixed seed the generator gives the same texts on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240531);
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        // Between 0 and 23 pieces, so the empty text is among them.
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        ASSERT_EQ(DecodeHeader(text), ReferenceDecodeHeader(text)) << '"' << text << '"';
    }
}

// The same in UTF-8 mode, with pieces whose decoded text is longer than they are (Base64 of
// umlauts, raw 8-bit bytes, bad UTF-8); the whole result is then read as raw text.
TEST(DecodeHeaderAgreement, MatchesStepByStepVersionInUtf8Mode) {
    // "5Pb8" shows the growth: its four characters decode to the bytes E4 F6 FC, three ISO-8859-1
    // letters that take six bytes in UTF-8. Code that reserves room by the length of the input
    // would be caught here.
    const std::vector<std::string> pieces = {"=?",
                                             "?=",
                                             "?Q?",
                                             "?B?",
                                             "UTF-8",
                                             "ISO-8859-1",
                                             "KOI8-R",
                                             " ",
                                             "\r\n",
                                             "=?UTF-8?B?",
                                             "5Pb8",
                                             "8J+YgA==",
                                             "=E4",
                                             "\xE4",
                                             "\xFF",
                                             "\xC3\xA4",
                                             "\x80",
                                             "a",
                                             "?==?",
                                             "=?ISO-8859-1?B?5Pb85Pb8?=",
                                             "=?UTF-8?Q?\xFF\xFF\xFF?="};
    const auto reference = [](std::string_view text) {
        const std::string r = ReferenceDecodeHeader(text);
        // A result that is valid UTF-8 is kept as it is; with one bad sequence in it, the whole
        // string goes through MixedToUtf8.
        return codepage::IsValidUtf8(r) ? r : codepage::MixedToUtf8(r);
    };
    // The setting outlasts this test, so each way out has to restore Windows1252; otherwise later
    // tests would run in UTF-8 mode.
    codepage::SetLocalCodePage(codepage::CodePage::Utf8);
    std::mt19937 random(20261218);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        const std::string result = DecodeHeader(text);
        const std::string expected = reference(text);
        if (result != expected) {
            // FAIL returns from the test at once, so the code page is restored before it. An
            // ASSERT_EQ on the two strings would leave the UTF-8 setting in place.
            codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
            FAIL() << '"' << text << '"';
        }
    }
    codepage::SetLocalCodePage(codepage::CodePage::Windows1252);
}

// Long lines of many words in the forms the benchmark uses.
TEST(DecodeHeaderAgreement, ManyWords) {
    // Three shapes with 300 words each. In the first, every word has the same opening and only a
    // blank between, which makes one long merge chain. In the second, plain letters part the
    // words. In the third, neighbours always differ in charset, so no two of them merge, and every
    // third word touches the next without a blank.
    std::string adjacent;
    std::string separated;
    std::string mixed;
    for (int i = 0; i < 300; ++i) {
        adjacent += "=?UTF-8?Q?W=C3=B6rter?= ";
        separated += "x =?UTF-8?B?w6Q=?= y";
        mixed += i % 3 == 0   ? "=?UTF-8?Q?a?= "
                 : i % 3 == 1 ? "=?ISO-8859-1?Q?=E4?= "
                              : "=?X?B?Yg==?=";
    }
    for (const std::string& text : {adjacent, separated, mixed}) {
        EXPECT_EQ(DecodeHeader(text), ReferenceDecodeHeader(text));
    }
}

// Positions count from 1, both for the start and for the result, and a result of 0 means not
// found.
struct PosCase {
    std::string text;
    std::string search;
    std::size_t start;
    std::size_t expected;
};

class PosFromTest : public testing::TestWithParam<PosCase> {};

TEST_P(PosFromTest, Finds) {
    const PosCase& c = GetParam();
    EXPECT_EQ(PosFrom(c.text, c.search, c.start), c.expected)
        << c.text << " / " << c.search << " / " << c.start;
}

// A match may begin at the start position itself: "bc" in "abcabc" from 2 gives 2, from 3 gives 5.
// From 6 just "c" is left, so the result is 0. A start beyond the end, an empty search string and
// an empty text give 0 too, while a start of 0 searches from the first character.
INSTANTIATE_TEST_SUITE_P(Cases, PosFromTest,
                         testing::Values(PosCase{"abcabc", "bc", 1, 2},
                                         PosCase{"abcabc", "bc", 2, 2},
                                         PosCase{"abcabc", "bc", 3, 5},
                                         PosCase{"abcabc", "bc", 6, 0},
                                         PosCase{"abcabc", "c", 6, 6}, PosCase{"abc", "a", 4, 0},
                                         PosCase{"abc", "a", 100, 0}, PosCase{"abc", "", 1, 0},
                                         PosCase{"", "a", 1, 0}, PosCase{"abc", "a", 0, 1}));

}  // namespace
}  // namespace decode
