#pragma once
// A multipart article for the tests of the formatted view: a UTF-8 text part in
// Quoted-Printable, an ISO-8859-1 text part in Base64 and a PNG image, between a preamble and
// an epilogue that the formatted view leaves out.

#include <cstddef>
#include <string>
#include <string_view>

namespace multipartfixture {

inline constexpr std::string_view kHeader =
    "From: Tester <tester@example.invalid>\r\n"
    "Newsgroups: de.test\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_mit_Bild?=\r\n"
    "Date: Mon, 14 Dec 2026 11:00:00 +0100\r\n"
    "Message-ID: <2@example.invalid>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"=_Teil_0815\"\r\n";
inline constexpr std::string_view kPreamble = "Dies ist eine Nachricht im MIME-Format.\r\n";
inline constexpr std::string_view kEpilogue = "\r\nEpilog, den kein Leser zeigt.\r\n";
inline constexpr std::string_view kBoundary = "=_Teil_0815";

struct Part {
    std::string_view header;  // its lines, each with CR LF
    std::string_view body;    // without the CR LF in front of the next delimiter
};

inline constexpr Part kUtf8Text{
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n",
    "Gr=C3=BC=C3=9Fe aus =C5=81=C3=B3d=C5=BA\r\n"
    "eine sehr lange Zeile, die mit einem weichen Zeilenumbruch weiterge=\r\n"
    "ht"};
// "Sch\xF6ne Gr\xFC\xDF" "e" CR LF "vom Rhein" CR LF in ISO-8859-1.
inline constexpr Part kLatin1Text{
    "Content-Type: text/plain; charset=ISO-8859-1\r\n"
    "Content-Transfer-Encoding: base64\r\n",
    "U2No9m5lIEdy/N9lDQp2b20gUmhlaW4NCg==\r\n"};
// A PNG of one pixel, 69 bytes.
inline constexpr Part kImage{
    "Content-Type: image/png; name=\"punkt.png\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n"
    " filename=\"=?UTF-8?Q?P=C3=BCnktchen.png?=\"\r\n",
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLv\r\n"
    "AAAAAElFTkSuQmCC"};
inline constexpr std::string_view kImageName = "=?UTF-8?Q?P=C3=BCnktchen.png?=";
inline constexpr std::size_t kImageBytes = 69;

inline constexpr Part kParts[] = {kUtf8Text, kLatin1Text, kImage};

// The body: preamble, the three parts, the closing delimiter and the epilogue.
inline std::string Body() {
    std::string body(kPreamble);
    for (const Part& part : kParts) {
        body.append("--").append(kBoundary).append("\r\n");
        body.append(part.header).append("\r\n").append(part.body).append("\r\n");
    }
    body.append("--").append(kBoundary).append("--\r\n").append(kEpilogue);
    return body;
}

inline std::string Article() {
    return std::string(kHeader) + "\r\n" + Body();
}

}  // namespace multipartfixture
