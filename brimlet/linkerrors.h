#pragma once
// German texts for what Qt's network layer reports in English: why a connection failed and why
// a certificate was not taken. Each is a German sentence with Qt's own text in parentheses, so
// that nothing of the original reason is lost.

#include <string>

class QSslError;

namespace brimlet {

// "das Zertifikat ist selbst signiert (The certificate is self-signed, and untrusted)".
std::string GermanTlsReason(const QSslError& error);

// The reason a socket gives for its last error (QAbstractSocket::SocketError as an int, and
// its text), e.g. "der Server weist die Verbindung ab (Connection refused)".
std::string GermanSocketReason(int socketError, const std::string& qtText);

}  // namespace brimlet
