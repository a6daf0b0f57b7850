/*
 * Runs the client side of an NNTP connection as blocking calls on top of Qt's asynchronous socket.
 * Open brings the connection up in a fixed order: greeting, capabilities, TLS, login, compression.
 * Afterwards commands gather in m_out until Flush writes them, and replies come through NextLine,
 * which takes lines from m_in and has ReadMore refill it, inflating when m_deflate is set. WaitFor
 * does the waiting, with the time-outs and the caller's wish to stop. Fail and Lost drop the
 * connection before they throw, so the rest of a half-read reply is not taken for the next one.
 */
#include "brimlet/nntplink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "brimlet/linkerrors.h"
#include "brimlet/netrc.h"
#include "brimlet/nntpcompress.h"
#include "decode/codepage.h"
#include "news/asciitext.h"
#include "server/interrupt.h"

namespace brimlet {
namespace {

// What one read takes from the socket at most, and what the socket may hold unread: with a
// bound there, a peer that sends without end waits for the system's flow control.
constexpr qint64 kReadChunk = 1024 * 1024;
constexpr qint64 kSocketBuffer = 1024 * 1024;
// What one step of inflating makes at most.
constexpr std::size_t kInflateStep = 256 * 1024;
// How often a wait inside an InterruptScope asks whether the caller wants to stop.
constexpr int kStopPollMs = 50;

std::string Local(const QString& text) {
    return codepage::FromQString(text);
}

// A CR or LF inside a login name or password would end the command line early, and the rest would
// reach the server as a command of its own.
bool IsCommandText(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Why the socket failed, in German with Qt's text.
std::string SocketReason(const QSslSocket& socket) {
    return GermanSocketReason(socket.error(), Local(socket.errorString()));
}

// Acknowledges what comes next at once instead of after the system's delay (40 ms on Linux): a
// server that sends a reply in two pieces holds the second back until the first is
// acknowledged (Nagle), and would wait that long for every reply to a single command.
void AcknowledgeAtOnce(const QSslSocket& socket) {
#if defined(TCP_QUICKACK)
    // Linux does not keep TCP_QUICKACK set for good, so WaitFor asks for it again at each wait.
    // While the socket has no descriptor yet, fd is -1 and nothing is set.
    const qintptr fd = socket.socketDescriptor();
    const int yes = 1;
    if (fd >= 0) ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
#else
    (void)socket;
#endif
}

// 30000 ms gives "30 s", but 1500 ms gives "1500 ms", as whole seconds would lose the half.
std::string Seconds(std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

NntpLink::NntpLink(Options options) : m_options(std::move(options)) {
    // A colon in the host can only come from an IPv6 address, which needs brackets to set the port
    // apart: "::1" and 119 give "[::1]:119". The brackets are for messages; m_options.host stays
    // bare for connecting and for the ~/.netrc lookup.
    const bool v6 = m_options.host.find(':') != std::string::npos;
    m_where =
        (v6 ? "[" + m_options.host + "]" : m_options.host) + ":" + std::to_string(m_options.port);
}

NntpLink::~NntpLink() {
    if (!IsOpen()) return;
    // QUIT is a courtesy: no wait for "205" when the program or the window goes.
    try {
        Send("QUIT");
        Flush();
    } catch (...) {
        // Going anyway.
    }
    // A Flush that failed has already been through Abort, which resets m_socket, hence the test.
    if (m_socket) m_socket->abort();
}

std::string NntpLink::Context(std::string_view shown) const {
    std::string text = "NNTP-Server " + m_where;
    if (!shown.empty()) text += " bei \"" + std::string(shown) + "\"";
    return text;
}

void NntpLink::Fail(std::string_view shown, const std::string& reason) {
    // After a broken reply the next bytes belong to nothing known: start afresh.
    Abort();
    throw NntpError(Context(shown) + ": " + reason);
}

std::string NntpLink::Shown(std::string_view serverText) const {
    // The test for an empty password is needed because find("") succeeds in every text and would
    // hide all server messages. Before a password is sent, m_sent is empty and texts pass on to
    // ServerText.
    if (!m_sent.password.empty() && serverText.find(m_sent.password) != std::string_view::npos) {
        std::string_view code = serverText.substr(0, 3);
        const bool isCode = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        return (isCode ? std::string(code) + " " : std::string()) +
               "(Text des Servers enth\xE4lt das Passwort)";
    }
    return ServerText(serverText);
}

void NntpLink::Lost(std::string_view shown) {
    // The reason must be read before Abort destroys the socket. UnknownSocketError is also what a
    // socket reports that had no error, so it adds nothing to the message.
    std::string reason = m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError
                             ? SocketReason(*m_socket)
                             : std::string();
    Abort();
    throw LinkLost(Context(shown) + ": Verbindung verloren" +
                   (reason.empty() ? std::string() : " (" + reason + ")"));
}

bool NntpLink::IsOpen() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool NntpLink::Encrypted() const {
    return m_socket && m_socket->isEncrypted();
}

// Brings the link back to the state before Open, including queued commands and the capabilities.
// m_usedStartTls and m_sent stay as they are on purpose of later connections: the demand for TLS
// and the search for the password in server texts go on after a reconnect.
void NntpLink::Abort() {
    if (m_socket) {
        // Signals are cut first, so that abort() cannot call back into this object or a waiting
        // loop.
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
    }
    m_in.Clear();
    m_out.clear();
    m_wire.clear();
    m_deflate.reset();
    m_caps.clear();
    m_capsKnown = false;
}

// Runs a local event loop until done() holds. It also returns normally when the socket ends up
// unconnected, so callers must test their condition again afterwards. If done() holds at the
// start, as with bytes already buffered, no event loop runs.
template <class Done>
void NntpLink::WaitFor(Done done, std::string_view shown) {
    if (done()) return;
    if (!QCoreApplication::instance())
        Fail(shown, "ohne QCoreApplication kann nicht gewartet werden");
    const bool takesInput = server::CallerTakesInput();
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    // No socket signal tells of the caller's wish to stop, so this timer wakes the loop every 50
    // ms to ask for it.
    if (takesInput) {
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(kStopPollMs);
    }
    QSslSocket* socket = m_socket.get();
    AcknowledgeAtOnce(*socket);
    const QMetaObject::Connection links[] = {
        QObject::connect(socket, &QIODevice::readyRead, &loop, &QEventLoop::quit),
        QObject::connect(socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit),
        QObject::connect(socket, &QSslSocket::encrypted, &loop, &QEventLoop::quit),
        QObject::connect(socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit),
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit),
    };
    // The time-out of this wait, or less where the reply's time in all runs out first.
    using std::chrono::milliseconds;
    // With a time-out of 30 s a reply has 300 s in all. If 290 s of them are gone, left is 10 s,
    // so the timer runs 10 s and its end is reported as a slow reply instead of NoAnswer. During
    // connecting m_replyDeadline is time_point::max() and the plain time-out applies.
    const milliseconds left = std::chrono::duration_cast<milliseconds>(
        m_replyDeadline - std::chrono::steady_clock::now());
    const bool replyEndsFirst = left < m_options.timeout;
    deadline.start(replyEndsFirst ? std::max(left, milliseconds(0)) : m_options.timeout);
    const QEventLoop::ProcessEventsFlags flags =
        takesInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    // Each signal or timer merely ends exec(); what happened is worked out here from the state.
    // The deadline is not restarted by a wake-up, so signals that do not fulfil done() cannot
    // stretch the wait.
    while (!done()) {
        if (server::CallerWantsStop()) {
            for (const auto& link : links) QObject::disconnect(link);
            // From here on socket dangles, because Abort destroys the object; the throw has to
            // follow without touching it.
            Abort();
            throw server::CallStopped();
        }
        // The timer is single-shot, so being inactive means that it has fired.
        if (!deadline.isActive()) {
            for (const auto& link : links) QObject::disconnect(link);
            Abort();
            if (replyEndsFirst)
                throw NntpError(Context(shown) + " antwortet zu langsam: die Antwort ist nach " +
                                Seconds(m_options.timeout * 10) + " nicht vollst\xE4ndig");
            throw NoAnswer(Context(shown) + ": keine Antwort innerhalb von " +
                           Seconds(m_options.timeout));
        }
        if (socket->state() == QAbstractSocket::UnconnectedState) break;
        loop.exec(flags);
    }
    for (const auto& link : links) QObject::disconnect(link);
}

void NntpLink::Open() {
    Abort();
    // A deadline left over from a reply on the previous connection would otherwise cut the
    // connecting short.
    m_replyDeadline = std::chrono::steady_clock::time_point::max();
    const bool implicitTls = m_options.tls == TlsMode::Implicit;
    if (implicitTls && !QSslSocket::supportsSsl())
        throw NntpError(Context("") + ": TLS ist auf diesem System nicht verf\xFCgbar");
    m_socket = std::make_unique<QSslSocket>();
    m_socket->setReadBufferSize(kSocketBuffer);
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.caFile.empty()) {
        const QList<QSslCertificate> extra =
            QSslCertificate::fromPath(QString::fromLocal8Bit(m_options.caFile.c_str()));
        if (extra.isEmpty())
            throw NntpError(Context("") + ": keine Zertifikate in " + m_options.caFile);
        QSslConfiguration tls = m_socket->sslConfiguration();
        // setCaCertificates replaces the whole list, so the system's certificates have to be put
        // back in beside the extra ones.
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
        m_socket->setSslConfiguration(tls);
    }
    QObject::connect(m_socket.get(), &QSslSocket::sslErrors,
                     [this](const QList<QSslError>& errors) {
                         // Not ignored: the handshake fails, and the reasons go into the message.
                         for (const QSslError& error : errors) {
                             if (!m_tlsErrors.empty()) m_tlsErrors += "; ";
                             m_tlsErrors += GermanTlsReason(error);
                         }
                     });
    // Abort does not empty this text, so errors of an earlier attempt would show up in the message
    // of this one.
    m_tlsErrors.clear();
    const QString host =
        QString::fromLatin1(m_options.host.data(), static_cast<qsizetype>(m_options.host.size()));
    if (implicitTls)
        m_socket->connectToHostEncrypted(host, m_options.port);
    else
        m_socket->connectToHost(host, m_options.port);
    const char* step = "Verbindungsaufbau";
    // With implicit TLS the socket counts as connected before the handshake is over, so the wait
    // is for isEncrypted().
    WaitFor([this, implicitTls] { return implicitTls ? m_socket->isEncrypted() : IsOpen(); }, step);
    if (!IsOpen() || (implicitTls && !m_socket->isEncrypted())) {
        const std::string reason =
            !m_tlsErrors.empty() ? "TLS-Fehler: " + m_tlsErrors : SocketReason(*m_socket);
        Abort();
        throw NntpError("Keine Verbindung zum " + Context("") + ": " + reason);
    }
    // Turns off Nagle's algorithm: a short command is not held back until earlier data is
    // acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);

    const NntpStatus greeting = ReadStatus(step);
    // With these two codes the server itself turns the client away, which gets its own message;
    // other codes besides 200 and 201 count as a broken greeting.
    if (greeting.code == 400 || greeting.code == 502) {
        Abort();
        throw NntpError(Context("") + " nimmt keine Verbindung an: " + Shown(greeting.text));
    }
    if (greeting.code != 200 && greeting.code != 201)
        Fail(step, "unerwarteter Gru\xDF \"" + Shown(greeting.text) + "\"");

    Capabilities();
    // A server that lists MODE-READER without READER can switch modes. Its capabilities change
    // with the switch, so the old list must not be used for the steps below.
    if (m_caps.count("MODE-READER") && !m_caps.count("READER")) {
        ModeReader();
        Capabilities();
    }
    if (!Encrypted()) SwitchToTls();
    // Logged in whenever ~/.netrc has the host, unless the server says it takes no
    // AUTHINFO USER now (and would answer 480 when it wants one).
    if (!m_capsKnown || m_caps.count("AUTHINFO USER")) {
        if (const std::optional<Credentials> login = ReadLogin()) {
            Login(*login);
            // What the server offers may change with the login (RFC 4643 section 2.5).
            if (m_capsKnown) Capabilities();
        }
    }
    // Without an answer to CAPABILITIES there is no telling whether the server needs the switch,
    // so MODE READER is sent regardless. m_caps is empty then, and Compress below does nothing.
    if (!m_capsKnown) ModeReader();
    Compress();
}

void NntpLink::Compress() {
    // Auto leaves compression out on a loopback connection; On asks for it there too.
    const bool wanted =
        m_options.compression == Compression::On ||
        (m_options.compression == Compression::Auto && !m_socket->peerAddress().isLoopback());
    if (!wanted || !m_caps.count("COMPRESS DEFLATE")) return;
    const NntpStatus status = Command("COMPRESS DEFLATE", "COMPRESS DEFLATE");
    // 403 and the like: the connection goes on without (RFC 8054 section 2.2.2).
    if (status.code != 206) return;
    // Bytes already in m_in came in without passing the inflater and would be read as plain lines.
    // The 206 line itself is still uncompressed, so m_deflate is set only after it was read.
    if (m_in.Pending() > 0) Fail("COMPRESS DEFLATE", "Daten vor dem Beginn der Kompression");
    m_deflate = std::make_unique<DeflateStream>();
}

// Fills m_caps anew. A line "AUTHINFO USER SASL" yields "AUTHINFO", "AUTHINFO USER" and "AUTHINFO
// SASL", so each argument can be looked up by itself. Without a 101 the set stays empty and
// m_capsKnown false, which Open takes as "unknown", not as "nothing offered".
void NntpLink::Capabilities() {
    m_caps.clear();
    const NntpStatus status = Command("CAPABILITIES", "CAPABILITIES");
    m_capsKnown = status.code == 101;
    if (!m_capsKnown) return;
    ReadLines("CAPABILITIES", kMaxStatusLine * 16, [this](std::string_view line) {
        // "LABEL" and "LABEL ARG" for every argument, the label in capitals.
        std::string label;
        std::size_t pos = 0;
        bool first = true;
        while (pos < line.size()) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
            std::size_t end = pos;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            if (end == pos) break;
            std::string word(line.substr(pos, end - pos));
            // Arguments are raised to capitals too, so "compress deflate" is found as "COMPRESS
            // DEFLATE". Only ASCII letters change, whatever the locale.
            for (char& c : word)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (first) {
                label = word;
                m_caps.insert(label);
                first = false;
            } else {
                m_caps.insert(label + " " + word);
            }
            pos = end;
        }
    });
}

void NntpLink::SwitchToTls() {
    const TlsMode mode = m_options.tls;
    // Once a connection used STARTTLS, a server that stops offering it is not trusted with a
    // plain one (a man in the middle would strip the offer).
    const bool required = mode == TlsMode::StartTls || (mode == TlsMode::Auto && m_usedStartTls);
    if (mode == TlsMode::Off || (!required && !m_caps.count("STARTTLS"))) return;
    const char* why = mode == TlsMode::StartTls
                          ? "TLS ist verlangt (TLS=starttls)"
                          : "eine fr\xFChere Verbindung war verschl\xFCsselt; ohne TLS geht es "
                            "nicht weiter (sonst TLS=aus)";
    if (!m_caps.count("STARTTLS"))
        Fail("STARTTLS", std::string("der Server bietet kein STARTTLS an; ") + why);
    if (!QSslSocket::supportsSsl()) {
        if (!required) return;
        Fail("STARTTLS", "TLS ist auf diesem System nicht verf\xFCgbar");
    }
    StartTls(required, why);
}

// Sends STARTTLS and does the handshake on the open connection. A refusal by status code can be
// passed over when TLS is not required, but once the server said 382 a failed handshake ends the
// connection in either case, as the stream can no longer carry plain commands.
void NntpLink::StartTls(bool required, const char* why) {
    const NntpStatus status = Command("STARTTLS", "STARTTLS");
    // 580 and the like: the server cannot now; the connection goes on as it was (RFC 4642),
    // unless TLS is required.
    if (status.code != 382) {
        if (required) Fail("STARTTLS", "\"" + Shown(status.text) + "\"; " + why);
        return;
    }
    // Bytes buffered behind the 382 line came before encryption began; left in m_in, they would be
    // read as replies from the encrypted connection.
    if (m_in.Pending() > 0) Fail("STARTTLS", "Daten vor dem TLS-Handshake");
    m_tlsErrors.clear();
    const QString host =
        QString::fromLatin1(m_options.host.data(), static_cast<qsizetype>(m_options.host.size()));
    // The socket was connected without TLS, so the name that the certificate must match is given
    // here.
    m_socket->setPeerVerifyName(host);
    m_socket->startClientEncryption();
    WaitFor([this] { return m_socket->isEncrypted(); }, "STARTTLS");
    if (!m_socket->isEncrypted()) {
        const std::string reason = !m_tlsErrors.empty() ? m_tlsErrors : SocketReason(*m_socket);
        Abort();
        throw NntpError(Context("STARTTLS") + ": TLS-Fehler: " + reason);
    }
    m_usedStartTls = true;
    // The list read in plain text no longer counts: a server may offer other things under TLS,
    // such as AUTHINFO USER, which Open looks for next.
    Capabilities();
}

bool LoginAllowed(bool encrypted, bool peerIsLoopback, bool allowPlainLogin) {
    return encrypted || peerIsLoopback || allowPlainLogin;
}

// Reads the file afresh on each call, so an edited entry takes effect at the next login without a
// new NntpLink.
std::optional<Credentials> NntpLink::ReadLogin() const {
    const std::filesystem::path file = m_options.netrcFile.empty()
                                           ? DefaultNetrcFile()
                                           : std::filesystem::path(m_options.netrcFile);
    return NetrcCredentials(file, m_options.host);
}

void NntpLink::Authenticate() {
    // Login asks the socket for its peer address and therefore needs one that is open; Lost copes
    // with a missing socket.
    if (!IsOpen()) Lost("AUTHINFO USER");
    const std::optional<Credentials> login = ReadLogin();
    if (!login)
        throw NntpError(Context("") +
                        " verlangt eine Anmeldung, aber ~/.netrc hat keinen "
                        "Eintrag f\xFCr " +
                        m_options.host);
    Login(*login);
}

// The checks come before the first byte is sent: whether the password may go over this connection,
// then whether name and password fit into a command line.
void NntpLink::Login(const Credentials& login) {
    if (!LoginAllowed(Encrypted(), m_socket->peerAddress().isLoopback(), m_options.allowPlainLogin))
        throw NntpError("Anmeldung am " + Context("") +
                        " verweigert: das Kennwort ginge unverschl\xFCsselt \xFC"
                        "ber das Netz. Bitte TLS verwenden (TLS=starttls, TLS=tls oder --nntps) "
                        "oder im Abschnitt [Brimlet] ErlaubeKlartext=1 setzen");
    // A space would split the name into two arguments of AUTHINFO USER. In the password it is let
    // through.
    if (!IsCommandText(login.login) || login.login.find(' ') != std::string::npos ||
        !IsCommandText(login.password))
        throw NntpError("Anmeldung am " + Context("") +
                        ": Benutzername oder Kennwort in ~/.netrc enthalten unzul\xE4ssige "
                        "Zeichen");
    NntpStatus status = Command("AUTHINFO USER " + login.login, "AUTHINFO USER");
    // 381 asks for the password. A server content with the name alone answers 281 at once, and the
    // password is neither sent nor kept in m_sent.
    if (status.code == 381) {
        Credentials command;  // wiped when it goes, like the password itself
        command.password = "AUTHINFO PASS " + login.password;
        // From now on the server may echo it: every text of the server is checked for it.
        m_sent = login;
        status = Command(command.password, "AUTHINFO PASS");
    }
    if (status.code == 281) return;
    throw NntpError("Anmeldung am " + Context("") + " als " + login.login +
                    " abgelehnt: " + Shown(status.text));
}

void NntpLink::ModeReader() {
    const NntpStatus status = Command("MODE READER", "MODE READER");
    // Of the refusals just 502 is treated as final here; other codes are passed over and the
    // connection is used as it is.
    if (status.code == 502) throw NntpError(Context("MODE READER") + ": " + Shown(status.text));
}

// One full round trip. Commands still queued by Send go out with this one, and the status read
// would then belong to the first of them, so the queue must be empty and earlier replies read.
NntpStatus NntpLink::Command(std::string_view command, std::string_view shown) {
    Send(command);
    Flush();
    return ReadStatus(shown);
}

// The text goes out unchecked, so callers must keep CR and LF out of it. Several commands queued
// before one Flush leave in a single write, and their replies are then read in the same order.
void NntpLink::Send(std::string_view command) {
    m_out.append(command);
    m_out.append("\r\n", 2);
}

void NntpLink::Flush() {
    if (m_out.empty()) return;
    if (!IsOpen()) Lost("");
    std::string_view bytes = m_out;
    if (m_deflate) {
        m_wire.clear();
        try {
            m_deflate->Compress(m_out, m_wire);
        } catch (const ReplyError& error) {
            Fail("", error.what());
        }
        bytes = m_wire;
    }
    // bytes points into m_out or m_wire, so the write has to come before m_out is overwritten.
    const qint64 written = m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // The queue may hold a password: overwritten, not just freed.
    std::fill(m_out.begin(), m_out.end(), '\0');
    m_out.clear();
    if (written < 0) Lost("");
    m_socket->flush();
}

std::size_t NntpLink::Available(std::string_view shown) {
    if (!m_socket) Lost(shown);
    // Bytes that arrived before the peer closed are still handed out, since WaitFor tests for them
    // before it looks at the state. Only when none are left does the closed connection show as 0
    // and lead to Lost.
    WaitFor([this] { return m_socket->bytesAvailable() > 0; }, shown);
    const qint64 available = std::min(m_socket->bytesAvailable(), kReadChunk);
    if (available <= 0) Lost(shown);
    return static_cast<std::size_t>(available);
}

void NntpLink::ReadMore(std::string_view shown) {
    if (!m_deflate) {
        const std::size_t available = Available(shown);
        char* room = m_in.Reserve(available);
        const qint64 got = m_socket->read(room, static_cast<qint64>(available));
        m_in.Commit(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (got <= 0) Lost(shown);
        return;
    }
    // At most one step of inflated bytes at a time: the bounds of lines and texts see them
    // before the next is made.
    for (;;) {
        if (!m_deflate->HasInput()) {
            m_wire.resize(Available(shown));
            const qint64 got = m_socket->read(m_wire.data(), static_cast<qint64>(m_wire.size()));
            if (got <= 0) Lost(shown);
            m_deflate->Feed(m_wire.data(), static_cast<std::size_t>(got));
        }
        char* room = m_in.Reserve(kInflateStep);
        std::size_t made = 0;
        try {
            made = m_deflate->Inflate(room, kInflateStep);
        } catch (const ReplyError& error) {
            // Ends the Reserve above with nothing added before Fail clears the buffer.
            m_in.Commit(0);
            Fail(shown, error.what());
        }
        m_in.Commit(made);
        if (made > 0) return;
    }
}

// Takes a line from m_in and reads more until one is complete. The kind decides what an overlong
// line means: in a reply it breaks the protocol, in an article's text it becomes TextTooLarge, so
// callers can tell it from a failure of the link.
std::string_view NntpLink::NextLine(std::string_view shown, std::size_t maxLine, LineOf kind) {
    for (;;) {
        std::optional<std::string_view> line;
        try {
            line = m_in.TakeLine(maxLine);
        } catch (const LineTooLong& error) {
            if (kind == LineOf::Reply) Fail(shown, error.what());
            // Only this article is lost: as one over the size bound.
            Abort();
            throw TextTooLarge(Context(shown) + ": " + error.what());
        } catch (const ReplyError& error) {
            Fail(shown, error.what());
        }
        if (line) return *line;
        ReadMore(shown);
    }
}

NntpStatus NntpLink::ReadStatus(std::string_view shown) {
    // Set here and not in the reading of blocks, so the status line and the data block after it
    // share one span: 300 s with a time-out of 30 s. The next ReadStatus starts it anew.
    m_replyDeadline = std::chrono::steady_clock::now() + m_options.timeout * 10;
    const std::string_view line = NextLine(shown, kMaxStatusLine);
    try {
        return ParseStatus(line);
    } catch (const ReplyError&) {
        // Shown makes its copy of the line before Fail empties the buffer.
        Fail(shown, "keine Statuszeile: \"" + Shown(line) + "\"");
    }
}

std::string NntpLink::ReadBlock(std::string_view shown, std::size_t maxBytes) {
    BlockAssembler block(maxBytes);
    try {
        while (!block.Add(NextLine(shown, kMaxNntpLine, LineOf::Text))) {
        }
    } catch (const ReplyTooLarge& error) {
        // The rest of the article is still on its way; dropping the connection saves reading it to
        // the end.
        Abort();
        throw TextTooLarge(Context(shown) + ": " + error.what());
    } catch (const ReplyError& error) {
        Fail(shown, error.what());
    }
    return block.Take();
}

void NntpLink::SkipBlock(std::string_view shown, std::size_t maxBytes) {
    // Here a block past maxBytes ends in Fail, as a plain NntpError and not as the TextTooLarge of
    // ReadBlock. The count includes 2 bytes for each line end.
    ReadLines(shown, maxBytes, [](std::string_view) {});
}

}  // namespace brimlet
