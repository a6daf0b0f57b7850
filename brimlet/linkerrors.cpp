/*
 * Looks up a Qt error code in a constant table of German sentences and appends Qt's own text in
 * parentheses. Certificate errors and socket errors have a table each, and both public functions
 * pass theirs to the same lookup, with a general sentence for codes the table lacks. Nothing here
 * keeps state between calls.
 */
#include "brimlet/linkerrors.h"

#include <QAbstractSocket>
#include <QSslError>
#include <algorithm>
#include <iterator>

#include "decode/codepage.h"

namespace brimlet {
namespace {

// One row of a table. The code type is a parameter because QSslError and QAbstractSocket have
// unrelated enums; it also keeps a code of one from being looked up in the table of the other.
template <typename Code>
struct Reason {
    Code code;
    const char* text;  // Windows-1252
};

// A hex escape takes in every hex digit after it, so a literal is split where a letter from a to f
// follows the umlaut: "\xF6" and "ffentliche" stand apart, while "\xFCltig" needs no split because
// l is no hex digit. New rows have to keep to this.
constexpr Reason<QSslError::SslError> kTlsReasons[] = {
    {QSslError::UnableToGetIssuerCertificate,
     "das Zertifikat des Ausstellers ist nicht zu bekommen"},
    {QSslError::UnableToDecryptCertificateSignature,
     "die Signatur des Zertifikats l\xE4sst sich nicht entschl\xFCsseln"},
    {QSslError::UnableToDecodeIssuerPublicKey,
     "der \xF6"
     "ffentliche Schl\xFCssel des Ausstellers l\xE4sst sich nicht lesen"},
    {QSslError::CertificateSignatureFailed, "die Signatur des Zertifikats ist ung\xFCltig"},
    {QSslError::CertificateNotYetValid, "das Zertifikat ist noch nicht g\xFCltig"},
    {QSslError::CertificateExpired, "das Zertifikat ist abgelaufen"},
    {QSslError::InvalidNotBeforeField, "das Zertifikat hat ein ung\xFCltiges Anfangsdatum"},
    {QSslError::InvalidNotAfterField, "das Zertifikat hat ein ung\xFCltiges Ablaufdatum"},
    {QSslError::SelfSignedCertificate,
     "das Zertifikat ist selbst signiert und nicht vertrauensw\xFCrdig"},
    {QSslError::SelfSignedCertificateInChain,
     "die Zertifikatskette endet bei einem selbst signierten, nicht vertrauensw\xFCrdigen "
     "Zertifikat"},
    {QSslError::UnableToGetLocalIssuerCertificate,
     "der Aussteller des Zertifikats ist keine bekannte Zertifizierungsstelle"},
    {QSslError::UnableToVerifyFirstCertificate,
     "das Zertifikat l\xE4sst sich nicht pr\xFC"
     "fen"},
    {QSslError::CertificateRevoked, "das Zertifikat wurde widerrufen"},
    {QSslError::InvalidCaCertificate, "ein Zertifikat der Kette darf keine Zertifikate ausstellen"},
    {QSslError::PathLengthExceeded, "die Zertifikatskette ist zu lang"},
    {QSslError::InvalidPurpose, "das Zertifikat ist nicht f\xFCr diesen Zweck ausgestellt"},
    {QSslError::CertificateUntrusted, "der Zertifizierungsstelle wird nicht vertraut"},
    {QSslError::CertificateRejected, "die Zertifizierungsstelle wird abgelehnt"},
    {QSslError::SubjectIssuerMismatch, "Inhaber und Aussteller passen nicht zusammen"},
    {QSslError::AuthorityIssuerSerialNumberMismatch,
     "Aussteller und Seriennummer passen nicht zusammen"},
    {QSslError::NoPeerCertificate, "der Server zeigt kein Zertifikat"},
    {QSslError::HostNameMismatch, "das Zertifikat gilt nicht f\xFCr diesen Servernamen"},
    {QSslError::NoSslSupport, "TLS ist auf diesem System nicht verf\xFCgbar"},
    {QSslError::CertificateBlacklisted, "das Zertifikat steht auf einer Sperrliste"},
};

// Codes without a row, such as those for proxy errors, get the general sentence passed to Worded.
constexpr Reason<QAbstractSocket::SocketError> kSocketReasons[] = {
    {QAbstractSocket::ConnectionRefusedError, "der Server weist die Verbindung ab"},
    {QAbstractSocket::RemoteHostClosedError, "der Server hat die Verbindung geschlossen"},
    {QAbstractSocket::HostNotFoundError, "der Rechnername ist unbekannt"},
    {QAbstractSocket::SocketAccessError, "der Zugriff auf das Netz ist nicht erlaubt"},
    {QAbstractSocket::SocketResourceError, "dem System fehlen Mittel f\xFCr die Verbindung"},
    {QAbstractSocket::SocketTimeoutError, "die Verbindung antwortet nicht"},
    {QAbstractSocket::NetworkError, "Netzwerkfehler"},
    {QAbstractSocket::SocketAddressNotAvailableError, "die Adresse ist nicht verf\xFCgbar"},
    {QAbstractSocket::SslHandshakeFailedError, "der TLS-Handshake ist gescheitert"},
    {QAbstractSocket::SslInternalError, "interner TLS-Fehler"},
    {QAbstractSocket::SslInvalidUserDataError, "ung\xFCltige TLS-Einstellungen"},
    {QAbstractSocket::TemporaryError,
     "vor\xFC"
     "bergehender Netzwerkfehler"},
};

// N is deduced from the table, so rows can be added without a count to keep in step. The first row
// with the code wins; a second one for the same code would not be reached.
template <typename Code, std::size_t N>
std::string Worded(const Reason<Code> (&table)[N], Code code, const char* otherwise,
                   const std::string& qtText) {
    const auto found =
        std::find_if(std::begin(table), std::end(table),
                     [code](const Reason<Code>& reason) { return reason.code == code; });
    std::string text = found != std::end(table) ? found->text : otherwise;
    // Without a Qt text the sentence stands alone, with no empty parentheses after it.
    if (!qtText.empty()) text += " (" + qtText + ")";
    return text;
}

}  // namespace

std::string GermanTlsReason(const QSslError& error) {
    return Worded(kTlsReasons, error.error(), "das Zertifikat wird nicht angenommen",
                  codepage::FromQString(error.errorString()));
}

// qtText is appended as it comes, so the caller has to hand it over in the encoding of the table.
// A code of -1, Qt's UnknownSocketError, has no row and reads "Verbindungsfehler".
std::string GermanSocketReason(int socketError, const std::string& qtText) {
    return Worded(kSocketReasons, static_cast<QAbstractSocket::SocketError>(socketError),
                  "Verbindungsfehler", qtText);
}

}  // namespace brimlet
