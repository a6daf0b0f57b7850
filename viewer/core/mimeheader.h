#pragma once
// The header of a MIME entity (RFC 2045, RFC 2046, RFC 2231): fields looked up by name, the
// media type and the parameters of a structured field, the file name of a part.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewercore::mime {

// The value of the first field of that name (letter case ignored, the first line counts too):
// continuation lines joined, blanks and control characters at both ends removed. nullopt when
// the header has no such field. The header's lines end in CR LF.
std::optional<std::string> FieldValue(std::string_view header, std::string_view name);

struct Parameter {
    std::string attribute;  // lower case
    std::string value;      // quotes and their backslashes removed
};

// A structured field value such as "text/plain; charset=utf-8": its leading word in lower case
// without blanks and comments, and its parameters in the order written.
struct StructuredField {
    std::string word;
    std::vector<Parameter> parameters;
};
StructuredField ParseStructuredField(std::string_view value);

// The value of a parameter as written (its plain form only); nullopt when it is missing.
std::optional<std::string_view> ParameterValue(const StructuredField& field,
                                               std::string_view attribute);

// The value of a parameter as local text: the RFC 2231 forms (name*, name*0, name*0*, ...)
// decoded by their charset, else the plain form with its encoded words decoded. Line breaks
// and tabs become blanks. nullopt when the parameter is missing.
std::optional<std::string> ParameterText(const StructuredField& field, std::string_view attribute);

// A media type ("type/subtype", lower case) with its parameters. An entity without a readable
// Content-Type has the default type of its place.
struct MediaType {
    std::string type;
    std::string subtype;
    StructuredField field;
    std::string FullName() const { return type + '/' + subtype; }
};

// The media type of an entity header; defaultType ("text/plain" or, inside a digest,
// "message/rfc822") when the field is missing or does not read as type/subtype.
MediaType MediaTypeOf(std::string_view header, std::string_view defaultType);

// The encoding character for DecodeText of an entity's Content-Transfer-Encoding: 'B', 'Q',
// '8' (8bit, binary), '7' (7bit or none given); nullopt for any other encoding.
std::optional<char> TransferEncodingOf(std::string_view header);

}  // namespace viewercore::mime
