#pragma once
// The formatted view of a MIME multipart body (RFC 2046): each text part decoded by its own
// charset and transfer encoding, the header lines of each part as its separator, and a line
// "[Anhang: ...]" in place of the content of every other part.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/core/articletext.h"

namespace viewercore {

// Containers (multipart, message/rfc822) nested deeper than this show their body as fetched.
inline constexpr int kMaxPartDepth = 8;
// From the part after this many, the rest of the body shows as fetched.
inline constexpr std::size_t kMaxParts = 100;

struct PartsText {
    std::string text;
    std::vector<TextRange> headerRanges;  // the header lines of the parts, ascending
};

// The formatted body of an entity whose header names a multipart type with a boundary. The
// preamble and the epilogue are left out; a body without a closing delimiter ends its last
// part. The rest of the body shows as fetched from the delimiter of the part beyond kMaxParts
// or of the part that would take the text beyond budget bytes. nullopt (the body is to be
// shown as fetched) when the header names no multipart type with a boundary, the body has no
// delimiter line or not even the first part fits the budget.
std::optional<PartsText> FormatMultipartBody(std::string_view header, std::string_view body,
                                             std::size_t budget);

// Bytes of a body after its transfer decoding, Base64 ('B') and Quoted-Printable ('Q') read
// as DecodeText reads them; the body's own length for any other encoding.
std::size_t DecodedSize(std::string_view body, char encoding);

// "[Anhang: TYPE, NAME, N Bytes]" ("1 Byte"); without NAME and its comma when it is empty.
std::string AttachmentLine(std::string_view type, std::string_view name, std::size_t bytes);

}  // namespace viewercore
