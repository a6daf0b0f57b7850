#pragma once
// One connection to an NNTP server (RFC 3977) over QtNetwork: connecting with or without
// TLS (implicit, or STARTTLS after RFC 4642 where offered), the greeting, CAPABILITIES, MODE
// READER, login with AUTHINFO USER/PASS (RFC 4643) from ~/.netrc, and sending commands and
// reading replies. Every wait runs the thread's event loop, with the time-out; inside a
// server::InterruptScope it lets user input through and gives up when the caller wants to stop.

#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brimlet/brimlet.h"
#include "brimlet/netrc.h"
#include "brimlet/nntpreply.h"
#include "brimlet/undeliverable.h"

QT_BEGIN_NAMESPACE
class QSslSocket;
QT_END_NAMESPACE

namespace brimlet {

// A failure of the link, its message complete (German, naming server and command).
class NntpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An article longer than the bound, or with a line longer than kMaxNntpLine; the connection is
// dropped, the next call connects again.
class TextTooLarge : public NntpError, public Undeliverable {
  public:
    using NntpError::NntpError;
};

// The connection went away; the caller may connect again once.
class LinkLost : public NntpError {
  public:
    using NntpError::NntpError;
};

// No byte came within the time-out; the connection is dropped.
class NoAnswer : public NntpError {
  public:
    using NntpError::NntpError;
};

class DeflateStream;

// Whether AUTHINFO may send the password: over TLS, to a peer on the loopback, or where the
// user allows plain text ("ErlaubeKlartext").
bool LoginAllowed(bool encrypted, bool peerIsLoopback, bool allowPlainLogin);

class NntpLink {
  public:
    struct Options {
        std::string host;
        std::uint16_t port = 119;
        TlsMode tls = TlsMode::Auto;
        Compression compression = Compression::Auto;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
        std::string caFile;  // PEM certificates trusted besides the system's
        std::string netrcFile;
        bool allowPlainLogin = false;
    };

    explicit NntpLink(Options options);
    // Sends QUIT without waiting for the answer and closes.
    ~NntpLink();
    NntpLink(const NntpLink&) = delete;
    NntpLink& operator=(const NntpLink&) = delete;

    // Connects, reads the greeting, asks CAPABILITIES, switches to TLS as the mode says (STARTTLS
    // where offered for Auto, and always once a connection of this link used it), logs in when
    // ~/.netrc has an entry for the host (and the server takes AUTHINFO USER), sends MODE
    // READER where needed, and COMPRESS DEFLATE where offered and wanted (after the login, so
    // that the password never goes through it). Throws NntpError, LinkLost, NoAnswer,
    // NetrcError or server::CallStopped.
    void Open();
    bool IsOpen() const;
    // Drops the connection at once; unread replies are lost.
    void Abort();

    // AUTHINFO USER/PASS with the ~/.netrc entry of the host (the server asked with 480).
    void Authenticate();
    // MODE READER (the server asked with 401 MODE-READER).
    void ModeReader();

    // Queues a command line (CR LF added); shown is the command as messages name it.
    void Send(std::string_view command);
    // Hands the queued commands to the system.
    void Flush();

    // The next status line. Throws NntpError for a line that is none, NoAnswer for a time-out,
    // LinkLost when the connection ends first. The reply it starts, with its data block, must
    // end within ten times the time-out, else NntpError ("antwortet zu langsam").
    NntpStatus ReadStatus(std::string_view shown);
    // The lines of a multi-line data block up to its "." line, dot-unstuffed, CR LF line ends.
    // Throws TextTooLarge past maxBytes.
    std::string ReadBlock(std::string_view shown, std::size_t maxBytes);
    // The same, dropped as it arrives.
    void SkipBlock(std::string_view shown, std::size_t maxBytes);
    // Calls take(line) for every line of a data block, dot-unstuffed, until the "." line.
    template <class Take>
    void ReadLines(std::string_view shown, std::size_t maxBytes, Take take);

    bool Encrypted() const;
    bool Compressed() const { return m_deflate != nullptr; }
    // Whether the last CAPABILITIES was answered, and whether it listed the label.
    bool CapabilitiesKnown() const { return m_capsKnown; }
    bool Offers(std::string_view label) const { return m_caps.count(std::string(label)) > 0; }
    // "NNTP-Server HOST:PORT" and, when given, the command: the start of every message.
    std::string Context(std::string_view shown) const;
    // A server's text for a message (ServerText). Once the password has been sent, a text that
    // holds it keeps only its status code: "481 (Text des Servers enth\xE4lt das Passwort)".
    std::string Shown(std::string_view serverText) const;
    // Drops the connection (the reply broke the protocol, or ends the call) and throws
    // NntpError with the context and the reason.
    [[noreturn]] void Fail(std::string_view shown, const std::string& reason);

  private:
    // The next line; a line longer than maxLine is an error of the reply, or, within an
    // article's text, TextTooLarge.
    enum class LineOf { Reply, Text };
    std::string_view NextLine(std::string_view shown, std::size_t maxLine,
                              LineOf kind = LineOf::Reply);
    void ReadMore(std::string_view shown);
    // Waits for bytes from the socket; how many may be read now.
    std::size_t Available(std::string_view shown);
    void Compress();
    template <class Done>
    void WaitFor(Done done, std::string_view shown);
    [[noreturn]] void Lost(std::string_view shown);
    void Capabilities();
    // STARTTLS as the mode asks; an error where TLS is required and cannot be had.
    void SwitchToTls();
    void StartTls(bool required, const char* why);
    std::optional<Credentials> ReadLogin() const;
    void Login(const Credentials& login);
    NntpStatus Command(std::string_view command, std::string_view shown);

    Options m_options;
    std::string m_where;
    std::unique_ptr<QSslSocket> m_socket;
    LineBuffer m_in;
    std::string m_out;
    std::set<std::string> m_caps;  // "LABEL" and "LABEL ARG" of the last CAPABILITIES
    bool m_capsKnown = false;
    std::string m_tlsErrors;
    bool m_usedStartTls = false;  // a connection of this link switched to TLS with STARTTLS
    Credentials m_sent;           // the login whose password went to the server
    std::unique_ptr<DeflateStream> m_deflate;  // after COMPRESS DEFLATE
    std::string m_wire;                        // deflated bytes on their way in or out
    // The end of the time the reply being read has in all.
    std::chrono::steady_clock::time_point m_replyDeadline =
        std::chrono::steady_clock::time_point::max();
};

template <class Take>
void NntpLink::ReadLines(std::string_view shown, std::size_t maxBytes, Take take) {
    std::size_t total = 0;
    for (;;) {
        const std::optional<std::string_view> line = Unstuffed(NextLine(shown, kMaxNntpLine));
        if (!line) return;
        total += line->size() + 2;
        if (total > maxBytes)
            Fail(shown,
                 "die Antwort ist gr\xF6\xDF"
                 "er als " +
                     std::to_string(maxBytes) + " Bytes");
        take(*line);
    }
}

}  // namespace brimlet
