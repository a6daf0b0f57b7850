#pragma once
// Text decoding: transfer encodings (Base64, Quoted-Printable), the charset registry with
// UTF-8 and UTF-7, and RFC 2047 encoded words in headers. Results are 8-bit text in the
// local code page. Nothing here ever fails: every input gives a text.

#include <string>
#include <string_view>

// Decodes text in a transfer encoding ('B'/'b' Base64, 'Q'/'q' Quoted-Printable, anything
// else none) and a charset into local text; control characters other than TAB, LF and CR
// become '?'. In UTF-8 mode the result is always valid UTF-8 (see decode/utf8stage.h): no
// character becomes '?', C1 controls become '?' too, and text in no known charset keeps its
// valid UTF-8 while every other byte is read as Windows-1252.
std::string DecodeText(std::string_view text, std::string_view charset, char encoding,
                       bool underscoreAsSpace);

// Decodes the RFC 2047 encoded words of header text. In UTF-8 mode the text around the words
// is read as raw text is (valid UTF-8 kept, other bytes as Windows-1252).
std::string DecodeHeader(std::string_view text);

// Whether DecodeHeader could return anything but text itself (a cheap test for callers that
// skip it otherwise): text holds "=?", or in UTF-8 mode bytes that are no UTF-8.
bool HeaderNeedsDecoding(std::string_view text);

// Position (1-based) of the first occurrence of search in text at or after start, 0 when
// there is none.
std::size_t PosFrom(std::string_view text, std::string_view search, std::size_t start);
