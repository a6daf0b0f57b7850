/*
 * Compares the charset table with separately sourced code tables, byte by byte, and checks the
 * alias search and the Base64 value table. The expected code of a byte comes from the source
 * table, then from the rule for that entry, which lists the bytes allowed to differ. Entry numbers
 * in sources and rules count from 1 while CharsetTable is indexed from 0, so entry 17 is
 * CharsetTable[16]. FindCharset is held against a plain loop that returns the first matching entry
 * in table order.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decode/charsets.h"

namespace decode {
namespace {

struct SourceTable {
    int entry;
    const char* source;
    std::array<std::uint16_t, 256> codes;  // 0xFFFF: undefined in the source
};

// The tables as Python's codecs module and glibc iconv (VISCII) define them.
const SourceTable kSources[] = {
#include "tests/decode/charsetsource.inc"
};

constexpr std::uint16_t kUndefined = 0xFFFF;

// How each entry departs from its source: bytes that map to the code point of the same
// number, and bytes with a fixed code point.
struct Rule {
    int entry;
    // Hexadecimal bytes or ranges separated by blanks, both ends of a range included; an empty
    // string names no byte.
    const char* sameNumber;  // "DB-DE FC-FF" style
    std::map<int, char16_t> fixed;
};

// An entry without a rule has to equal its source at every byte. Keep one rule per entry, because
// RuleOf returns the first it finds. For entry 13, byte 0xA1 is expected as 0x00A1 and byte 0xAF
// as 0x203E, whatever the source says.
const Rule kRules[] = {
    {1, "81 8D 8F 90 9D", {}},
    {3, "DB-DE FC-FF", {}},
    {4, "", {{0xFF, 0x00B4}}},
    {8, "A5 AE BE C3 D0 E3 F0", {}},
    {11, "A1-A3 A5-AB AE-BA BC-BE C0 DB-DF F3-FF", {}},
    {12, "A4 A5 AA AE D2 FF", {}},
    {13, "A1 BF-DE FB-FF", {{0xAF, 0x203E}}},
    {15, "81 83 88 90 98", {}},
    {16, "98", {}},
    {17, "81 8D 8F 90 9D", {}},
    {18, "81 88 8A 8C-90 98 9A 9C-9F AA D2 FF", {}},
    {19, "81 8D-90 9D 9E", {}},
    {20, "81 8A 8C-90 9A 9C-9F CA D9-DF FB FC FF", {}},
    {21, "8A 8F 98 9A 9F AA C0 FF", {}},
    {22, "81 83 88 8A 8C 90 98 9A 9C 9F A1 A5", {}},
    {23, "81 8A 8D-90 9A 9D 9E", {}},
    {30,
     "",
     {{0x5B, 0x00C6},
      {0x5C, 0x00D8},
      {0x5D, 0x00C5},
      {0x7B, 0x00E6},
      {0x7C, 0x00F8},
      {0x7D, 0x00E5},
      {0x7E, 0x00AF}}},
    {31,
     "",
     {{0x24, 0x00A4},
      {0x5B, 0x00C4},
      {0x5C, 0x00D6},
      {0x5D, 0x00C5},
      {0x7B, 0x00E4},
      {0x7C, 0x00F6},
      {0x7D, 0x00E5},
      {0x7E, 0x00AF}}},
    {32, "A0 DB-DE FC-FF", {}},
};

// Turns the list into one flag per byte value: "DB-DE FC-FF" sets eight flags, 0xDB to 0xDE and
// 0xFC to 0xFF.
std::vector<bool> SameNumberBytes(const char* list) {
    std::vector<bool> bytes(256);
    std::istringstream in(list);
    std::string item;
    while (in >> item) {
        const auto dash = item.find('-');
        // Without a dash the count is npos, so substr returns the whole item and "98" is both
        // first and last.
        const int first = std::stoi(item.substr(0, dash), nullptr, 16);
        const int last =
            dash == std::string::npos ? first : std::stoi(item.substr(dash + 1), nullptr, 16);
        // Items must not exceed FF: the vector has 256 elements and [] does not check its index.
        for (int b = first; b <= last; ++b) bytes[b] = true;
    }
    return bytes;
}

// Null means that the entry has no departures; the caller then uses an empty list and skips the
// fixed codes.
const Rule* RuleOf(int entry) {
    for (const Rule& rule : kRules) {
        if (rule.entry == entry) return &rule;
    }
    return nullptr;
}

TEST(CharsetTableTest, EveryTableIsItsSourceWithTheListedExceptions) {
    // Without this count, a table dropped from the include would simply go unchecked.
    ASSERT_EQ(std::size(kSources), 33u);
    for (const SourceTable& source : kSources) {
        const Rule* rule = RuleOf(source.entry);
        const std::vector<bool> same = SameNumberBytes(rule ? rule->sameNumber : "");
        const auto& codes = CharsetTable[source.entry - 1].Codes;
        for (int b = 0; b < 256; ++b) {
            // This block differs from the entry's own source; the SharedTables test compares it
            // with entry 17 instead.
            if (source.entry == 6 && b >= 0x80 && b < 0xA0) continue;  // from entry 17
            char16_t expected = source.codes[b];
            if (same[b]) expected = static_cast<char16_t>(b);
            // Applied last, so a fixed code wins over the source and over a same-number byte. The
            // count check comes first because at() throws for a byte that is not in the map.
            if (rule && rule->fixed.count(b)) expected = rule->fixed.at(b);
            // No byte may be undefined in its source without a rule for it.
            EXPECT_NE(expected, kUndefined) << "entry " << source.entry << " byte " << b;
            EXPECT_EQ(codes[b], expected)
                << "entry " << source.entry << " (" << source.source << ") byte " << b;
        }
    }
}

TEST(CharsetTableTest, SharedTables) {
    EXPECT_EQ(CharsetTable[0].Codes, CharsetTable[16].Codes);  // ISO-8859-1 is Windows-1252
    for (int b = 0x80; b < 0xA0; ++b)
        EXPECT_EQ(CharsetTable[5].Codes[b], CharsetTable[16].Codes[b]);
    // The euro sign sits at 0x80 in entry 1 and at 0xA4 in entry 6. Entry 6 has it at 0x80 as
    // well, through the block it shares with entry 17.
    EXPECT_EQ(CharsetTable[0].Codes[0x80], 0x20AC);
    EXPECT_EQ(CharsetTable[5].Codes[0xA4], 0x20AC);
}

// Guards against a table that was built from another codec. Entries not in this map are passed
// over.
TEST(CharsetTableTest, SourcesAreTheNamedOnes) {
    const std::map<int, std::string> expected = {
        {1, "cp1252"},   {6, "iso8859_15"},   {11, "iso8859_6"}, {17, "cp1252"},
        {23, "cp1258"},  {24, "identity"},    {29, "identity"},  {30, "identity"},
        {32, "tis_620"}, {33, "iconv:VISCII"}};
    for (const SourceTable& source : kSources) {
        if (expected.count(source.entry)) {
            EXPECT_EQ(source.source, expected.at(source.entry));
        }
    }
}

// VISCII (RFC 1456) also places six letters among the control codes.
TEST(CharsetTableTest, VisciiControlRangeLetters) {
    // Index 32 is entry 33. The first six checks are the letters in the control range, the last
    // two the ends of the upper half.
    const auto& codes = CharsetTable[32].Codes;
    EXPECT_EQ(codes[0x02], 0x1EB2);
    EXPECT_EQ(codes[0x05], 0x1EB4);
    EXPECT_EQ(codes[0x06], 0x1EAA);
    EXPECT_EQ(codes[0x14], 0x1EF6);
    EXPECT_EQ(codes[0x19], 0x1EF8);
    EXPECT_EQ(codes[0x1E], 0x1EF4);
    EXPECT_EQ(codes[0x80], 0x1EA0);
    EXPECT_EQ(codes[0xFF], 0x1EEE);
}

// FindCharset tells upper from lower case ("iso-8859-1" finds nothing below), so an upper-case
// name could not reach an alias written in lower case.
TEST(CharsetTableTest, AliasesAreUpperCaseWithoutBlanks) {
    EXPECT_EQ(CharsetTable[0].Aliases,
              "ISO-8859-1,ISO_8859-1,ISO-IR-100,LATIN1,L1,IBM819,CP819,CSISOLATIN1");
    EXPECT_EQ(CharsetTable[33].Aliases, "US_ASCII,US-ASCII,ASCII");
    for (const Eine_COD& entry : CharsetTable) {
        for (const char c : entry.Aliases) {
            EXPECT_FALSE(c >= 'a' && c <= 'z') << entry.Aliases;
            EXPECT_NE(c, ' ') << entry.Aliases;
        }
    }
}

// The first entry, in table order, whose aliases contain the name.
std::optional<std::size_t> PlainSearch(std::string_view name) {
    // find() reports an empty string at position 0, so without this line an empty name would match
    // the first entry.
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < CharsetTable.size(); ++i) {
        if (CharsetTable[i].Aliases.find(name) != std::string_view::npos) return i;
    }
    return std::nullopt;
}

// A name matches anywhere inside the alias list, even across a comma as "1,ISO" does. Table order
// decides between several hits: "LATIN1" stops at index 0 although "LATIN15" belongs to index 5.
TEST(FindCharsetTest, NamedCases) {
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"ISO-8859-1", 0},
        {"8859-1", 0},
        {"LATIN", 0},
        {"LATIN1", 0},
        {"LATIN15", 5},
        {"ISO-8859-15", 5},
        {"ISO-8859-2", 6},
        {"125", 14},
        {"WINDOWS-1252", 16},
        {"CP1252", 16},
        {"KOI8-R", 28},
        {"TIS-620", 31},
        {"VISCII", 32},
        {"US-ASCII", 33},
        {"ASCII", 33},
        {"1,ISO", 0},
        {"UTF8", std::nullopt},
        {"", std::nullopt},
        {"ISO 8859-1", std::nullopt},
        {"iso-8859-1", std::nullopt}};
    for (const auto& [name, expected] : cases) EXPECT_EQ(FindCharset(name), expected) << name;
}

TEST(FindCharsetTest, AgreesWithPlainSearch) {
    // The explicit length 3 keeps the zero byte inside the name; a plain literal would end after
    // "A".
    std::vector<std::string> names = {std::string("A\0B", 3), ",", "-", "I", "NO", "SE", "FI"};
    for (const Eine_COD& entry : CharsetTable) {
        std::string_view rest = entry.Aliases;
        for (std::size_t from = 0; from < rest.size(); ++from) {
            // Pieces of one to four characters from every position, commas included. Many occur in
            // several entries, which puts the first-in-table-order rule to the test.
            for (std::size_t length = 1; length <= 4 && from + length <= rest.size(); ++length) {
                names.emplace_back(rest.substr(from, length));
            }
        }
        for (std::size_t comma = 0; comma != std::string_view::npos;) {
            const std::size_t next = rest.find(',', comma);
            // For the last alias next is npos; the count is then larger than the rest and substr
            // stops at the end of the list.
            names.emplace_back(rest.substr(comma, next - comma));
            comma = next == std::string_view::npos ? next : next + 1;
        }
    }
    for (const std::string& name : names) EXPECT_EQ(FindCharset(name), PlainSearch(name)) << name;
}

TEST(Base64ValuesTest, AlphabetOfRfc2045) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int valued = 0;
    for (char c = kBase64First; c <= kBase64Last; ++c) {
        // The table starts at kBase64First, so the index is the distance from that character and
        // not the character code.
        const std::uint8_t value = Base64Values[static_cast<std::size_t>(c - kBase64First)];
        const auto at = alphabet.find(c);
        if (at == std::string::npos) {
            EXPECT_EQ(value, kNoBase64Value) << c;
        } else {
            // The value is the position in the alphabet: 'A' is 0, 'a' 26, '0' 52 and '/' 63.
            EXPECT_EQ(value, at) << c;
            ++valued;
        }
    }
    // Proves that the range from first to last takes in the whole alphabet; a range cut short
    // would pass the checks in the loop.
    EXPECT_EQ(valued, 64);
    EXPECT_EQ(Base64Values['=' - kBase64First], kNoBase64Value);
}

}  // namespace
}  // namespace decode
