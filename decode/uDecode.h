#pragma once
// Text decoding: transfer encodings (Base64, Quoted-Printable), the charset registry with
// UTF-8 and UTF-7, and RFC 2047 encoded words in headers. Results are 8-bit text in the
// local code page (Windows-1252). Nothing here ever fails: every input gives a text.

#include <string>
#include <string_view>

// Decodes text in a transfer encoding ('B'/'b' Base64, 'Q'/'q' Quoted-Printable, anything
// else none) and a charset into local text; control characters other than TAB, LF and CR
// become '?'.
std::string DecodeText(std::string_view text, std::string_view charset, char encoding,
                       bool underscoreAsSpace);

// Decodes the RFC 2047 encoded words of header text.
std::string DecodeHeader(std::string_view text);

// Position (1-based) of the first occurrence of search in text at or after start, 0 when
// there is none.
std::size_t PosFrom(std::string_view text, std::string_view search, std::size_t start);
