#pragma once
// DecodeText's charset conversion and clean-up in UTF-8 mode: the transfer-decoded bytes as
// UTF-8, never "?" for a character, control characters replaced.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace decode {

// What the charset name selects.
struct Utf8Source {
    enum class Kind { Utf8, Entry, Raw };
    Kind kind = Kind::Raw;
    std::size_t entry = 0;  // Entry: the index in CharsetTable
};

// The bytes of stage 1 in the source's charset as UTF-8: declared UTF-8 strictly (each
// maximal bad piece one U+FFFD); an 8-bit entry by its table; an entry that is identity in
// the table (KOI8-R, SHIFT_JIS, ...) by its charset's real table (iconv); raw text (no entry,
// US-ASCII) with valid UTF-8 kept and every other byte read as Windows-1252. Then every C0
// control but TAB, LF and CR, DEL and every C1 control (U+0080 to U+009F) becomes '?'.
std::string ToUtf8Stage(std::string bytes, Utf8Source source);

// DecodeText of Quoted-Printable text that is raw text or declared UTF-8, in one pass: the
// same text as ToUtf8Stage of the decoded bytes.
std::string QuotedPrintableToUtf8(std::string_view text, bool underscoreAsSpace,
                                  Utf8Source::Kind kind);

// The number of bytes from text[i] on that are ASCII but the controls that the clean-up
// replaces (C0 but TAB, LF, CR, and DEL): many bytes at a time, up to the first other byte.
std::size_t PlainAsciiRun(const unsigned char* text, std::size_t size, std::size_t i);

// The clean-up of UTF-8 text in place: C0 but TAB, LF, CR, DEL and C1 become '?'.
void CleanUtf8(std::string& text);

}  // namespace decode
