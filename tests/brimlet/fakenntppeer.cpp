/*
 * Plays the server side of an NNTP conversation for tests, over real sockets driven by the Qt
 * event loop. Incoming bytes are inflated if compression is on, cut into lines, logged, shown to
 * the test's hook and, unless the hook takes them, passed to Answer. Replies go back through Send,
 * which may queue them as pieces, and Write, which deflates them when needed. Groups, settings and
 * counters sit in the peer and are shared by its connections, while the selected group, login and
 * compression state belong to one connection.
 */
#include "tests/brimlet/fakenntppeer.h"

#include <zlib.h>

#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "tests/brimlet/wireform.h"

namespace testutil {
namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Counts words from 0 and treats a run of blanks as one separator: in "GROUP  a.b" word 1 is
// "a.b". A word that isn't there comes back empty, which callers use to detect a missing argument.
std::string Word(const std::string& text, std::size_t index) {
    std::size_t pos = 0;
    for (std::size_t i = 0;; ++i) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        // Must come before the end-of-text test, since the last word also ends at text.size().
        if (i == index) return text.substr(pos, end - pos);
        if (end == text.size()) return {};
        pos = end;
    }
}

// The numbers of "a-b", "a-" or "a" within the group's articles.
std::pair<std::int64_t, std::int64_t> Range(const std::string& text) {
    // "5-9" gives {5, 9}, "5-" gives {5, max} and "5" gives {5, 5}; without a dash, substr(0,
    // npos) takes the whole text.
    const std::size_t dash = text.find('-');
    try {
        const std::int64_t first = std::stoll(text.substr(0, dash));
        if (dash == std::string::npos) return {first, first};
        if (dash + 1 == text.size()) return {first, std::numeric_limits<std::int64_t>::max()};
        return {first, std::stoll(text.substr(dash + 1))};
    } catch (...) {
        // Text that stoll refuses, the empty string included, becomes a range whose end lies
        // before its start, so no article matches it.
        return {1, 0};
    }
}

// The first header of that name, its folds joined (CR LF removed, a TAB as a blank).
std::string FirstHeader(const std::string& article, const std::string& upperName) {
    // upperName must be in upper case and include the colon, or "DATE" would also match a longer
    // name that begins with it.
    std::size_t start = 0;
    while (start < article.size()) {
        std::size_t end = article.find('\n', start);
        if (end == std::string::npos) end = article.size();
        std::string line = article.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The empty line ends the headers, so body text that looks like a header is never found.
        if (line.empty()) return {};
        if (Upper(line.substr(0, upperName.size())) == upperName) {
            std::string value = line.substr(upperName.size());
            // A following line that starts with a blank or TAB continues the value and keeps that
            // character as the separator: "Subject: a", then TAB and "b", gives "a b".
            for (start = end + 1;
                 start < article.size() && (article[start] == ' ' || article[start] == '\t');) {
                end = article.find('\n', start);
                if (end == std::string::npos) end = article.size();
                std::string more = article.substr(start, end - start);
                if (!more.empty() && more.back() == '\r') more.pop_back();
                value += more;
                start = end + 1;
            }
            for (char& c : value)
                if (c == '\t') c = ' ';
            const std::size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

// Fields are told apart by TABs alone, so a missing header still leaves its empty field and the
// later ones keep their place. The size is that of the stored text, and the line count is a fixed
// 0.
std::string FakeNntpPeer::OverviewLine(std::int32_t number, const std::string& article) {
    std::string line = std::to_string(number);
    for (const char* name : {"SUBJECT:", "FROM:", "DATE:", "MESSAGE-ID:", "REFERENCES:"}) {
        line += '\t';
        line.append(FirstHeader(article, name));
    }
    line.append("\t").append(std::to_string(article.size())).append("\t0\tXref: ");
    return line.append(FirstHeader(article, "XREF:"));
}

// Compares the whole string, case included: "LIST ACTIVE" in the list does not offer "LIST ACTIVE
// COUNTS".
bool FakeNntpPeer::Offers(const std::string& capability) const {
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

// Raw DEFLATE both ways (RFC 8054).
struct FakeNntpConnection::Deflate {
    z_stream out{};
    z_stream in{};
    Deflate() {
        // Negative window bits select raw DEFLATE, with no zlib header or checksum; both
        // directions must agree on this.
        deflateInit2(&out, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&in, -15);
    }
    ~Deflate() {
        deflateEnd(&out);
        inflateEnd(&in);
    }
    // The stream keeps its history between calls, so data must pass through in the order it has on
    // the wire. The sync flush makes each result decodable at once, without ending the stream.
    std::string Run(z_stream& stream, const std::string& bytes, bool compress) {
        std::string result;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        char buffer[64 * 1024];
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            if (compress)
                deflate(&stream, Z_SYNC_FLUSH);
            else
                inflate(&stream, Z_SYNC_FLUSH);
            // A full buffer may mean more output is pending, so the loop goes on until a call
            // leaves room to spare.
            result.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        return result;
    }
};

FakeNntpConnection::FakeNntpConnection(FakeNntpPeer& peer, QTcpSocket* socket, int index)
    : m_peer(peer), m_socket(socket), m_index(index) {
    connect(m_socket, &QIODevice::readyRead, this, &FakeNntpConnection::OnReadyRead);
}

void FakeNntpConnection::StartCompression() {
    // Both streams start afresh here. From then on a non-null m_deflate is what tells Write and
    // OnReadyRead to use them.
    m_deflate = std::make_shared<Deflate>();
}

void FakeNntpConnection::Write(const std::string& bytes) {
    const std::string wire = m_deflate ? m_deflate->Run(m_deflate->out, bytes, true) : bytes;
    m_socket->write(wire.data(), static_cast<qint64>(wire.size()));
    m_socket->flush();
}

void FakeNntpConnection::SendDeflatedRepeat(const std::string& text, std::size_t times) {
    // Only one block of at least 1 MiB is held in memory. Whole blocks are sent: a 1000-byte text
    // gives 1049 copies per block, so 3000 times takes three blocks, 3147 copies. Needs a
    // non-empty text and compression already started; it bypasses the piece queue.
    std::string block;
    while (block.size() < 1024 * 1024) block += text;
    const std::size_t perBlock = block.size() / text.size();
    for (std::size_t sent = 0; sent < times; sent += perBlock) {
        const std::string wire = m_deflate->Run(m_deflate->out, block, true);
        m_socket->write(wire.data(), static_cast<qint64>(wire.size()));
    }
    m_socket->flush();
}

void FakeNntpConnection::Send(const std::string& bytes, std::size_t piece) {
    if (piece == 0) piece = m_peer.piece;
    if (piece == 0 || bytes.size() <= piece) {
        if (m_pieces.empty()) {
            Write(bytes);
        } else {
            // Earlier pieces are still waiting, so even a short reply has to queue behind them to
            // keep the order.
            m_pieces.push_back(bytes);
        }
        return;
    }
    // Taken before the queue is filled: if pieces were already waiting, a timer is due to send
    // them, and starting a second chain would send pieces faster than one per turn. With piece 3,
    // "200 ok\r\n" leaves as "200", " ok" and "\r\n".
    const bool idle = m_pieces.empty();
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        m_pieces.push_back(bytes.substr(at, piece));
    if (idle) SendNextPiece();
}

void FakeNntpConnection::SendNextPiece() {
    // Once the socket starts closing, the remaining pieces stay unsent.
    if (m_pieces.empty() || m_socket->state() != QAbstractSocket::ConnectedState) return;
    const std::string next = m_pieces.front();
    m_pieces.erase(m_pieces.begin());
    Write(next);
    if (!m_pieces.empty()) QTimer::singleShot(1, this, [this] { SendNextPiece(); });
}

void FakeNntpConnection::Close() {
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void FakeNntpConnection::OnReadyRead() {
    const QByteArray data = m_socket->readAll();
    const std::string bytes(data.constData(), static_cast<std::size_t>(data.size()));
    // The choice is made once per read, before any of its lines is answered. An incomplete last
    // line stays in m_buffer until its line end arrives.
    m_buffer.append(m_deflate ? m_deflate->Run(m_deflate->in, bytes, false) : bytes);
    // Counts the complete lines before answering any, which shows how many commands the client
    // sent ahead without waiting for replies.
    std::size_t waiting = 0;
    for (std::size_t at = m_buffer.find('\n'); at != std::string::npos;
         at = m_buffer.find('\n', at + 1))
        ++waiting;
    m_peer.mostWaiting = std::max(m_peer.mostWaiting, waiting);
    for (std::size_t end = m_buffer.find('\n'); end != std::string::npos;
         end = m_buffer.find('\n')) {
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_peer.commands.push_back(line);
        // A command taken by the hook is already logged, but skips both Answer and the
        // dropPipelined step.
        if (m_peer.hook && m_peer.hook(*this, line)) continue;
        Answer(line);
        if (m_peer.dropPipelined && m_index == 0) {
            m_buffer.clear();
            break;
        }
    }
}

namespace {

// The lowest and highest number of a group as LIST and GROUP give them (1 and 0 when empty).
std::pair<std::int32_t, std::int32_t> LowHigh(const std::map<std::int32_t, std::string>& articles) {
    if (articles.empty()) return {1, 0};
    return {articles.begin()->first, articles.rbegin()->first};
}

}  // namespace

// The order of the tests matters: commands above the login check work without a login, and special
// forms of LIST must come before the plain one.
void FakeNntpConnection::Answer(const std::string& command) {
    const std::string verb = Upper(Word(command, 0));
    const std::string arg = Word(command, 1);
    if (verb == "QUIT") {
        Send("205 bye\r\n");
        Close();
        return;
    }
    if (verb == "CAPABILITIES") {
        if (!m_peer.answerCapabilities) return Send("500 what?\r\n");
        std::string reply = "101 Capability list:\r\n";
        for (const std::string& cap : m_peer.capabilities) reply += cap + "\r\n";
        return Send(reply + ".\r\n");
    }
    if (verb == "MODE") return Send("200 reader mode\r\n");
    if (verb == "COMPRESS" && m_peer.Offers("COMPRESS DEFLATE")) {
        // With no pieces in use, this reply leaves uncompressed because compression starts only
        // after it; swapping the two would deflate the 206 itself.
        Send("206 compression active\r\n");
        return StartCompression();
    }
    if (verb == "AUTHINFO") {
        if (Upper(arg) == "USER") {
            m_user = Word(command, 2);
            return Send("381 password please\r\n");
        }
        // Takes the rest of the line instead of one word, so a password with blanks stays whole:
        // "AUTHINFO PASS a b" gives "a b".
        const std::string password = command.substr(command.find("PASS") + 5);
        m_loggedIn = m_user == m_peer.requiredUser && password == m_peer.requiredPassword;
        return Send(m_loggedIn ? "281 welcome\r\n" : "481 rejected\r\n");
    }
    if (!m_peer.requiredUser.empty() && !m_loggedIn) return Send("480 authentication required\r\n");
    if (verb == "LIST" && Upper(arg) == "OVERVIEW.FMT") {
        return Send(
            "215 Order of fields in overview database\r\nSubject:\r\nFrom:\r\nDate:\r\n"
            "Message-ID:\r\nReferences:\r\n:bytes\r\n:lines\r\nXref:full\r\n.\r\n");
    }
    if (verb == "LIST" && Upper(arg) == "COUNTS" && m_peer.Offers("LIST ACTIVE COUNTS")) {
        std::string reply = "215 counts follow\r\n";
        for (const auto& [name, group] : m_peer.m_groups) {
            // The high number is written before the low one here and in plain LIST, whereas GROUP
            // gives the low one first.
            const auto [low, high] = LowHigh(group.articles);
            reply += name + " " + std::to_string(high) + " " + std::to_string(low) + " " +
                     std::to_string(group.articles.size()) + " y\r\n";
        }
        return Send(reply + ".\r\n");
    }
    // Catches the other LIST forms too, including COUNTS when it isn't offered.
    if (verb == "LIST") {
        std::string reply = "215 list follows\r\n";
        for (const auto& [name, group] : m_peer.m_groups) {
            const auto [low, high] = LowHigh(group.articles);
            reply += name + " " + std::to_string(high) + " " + std::to_string(low) + " y\r\n";
        }
        return Send(reply + ".\r\n");
    }
    if (verb == "GROUP") {
        auto it = m_peer.m_groups.find(arg);
        if (it == m_peer.m_groups.end()) return Send("411 no such group\r\n");
        m_group = arg;
        const auto& articles = it->second.articles;
        const auto [low, high] = LowHigh(articles);
        return Send("211 " + std::to_string(articles.size()) + " " + std::to_string(low) + " " +
                    std::to_string(high) + " " + arg + "\r\n");
    }
    // XOVER is answered whether or not OVER is offered. HDR knows only the Date header; other
    // names end in the 500 reply.
    const bool over = (verb == "OVER" && m_peer.Offers("OVER")) || verb == "XOVER";
    const bool hdr = verb == "HDR" && m_peer.Offers("HDR") && Upper(arg) == "DATE";
    if (over || hdr) {
        if (m_group.empty()) return Send("412 no group selected\r\n");
        // HDR has the header name before its range, so the range is word 2 there. With no range
        // given, nothing matches and the reply is 423.
        const auto [first, last] = Range(Word(command, hdr ? 2 : 1));
        std::string lines;
        // m_group is set only after the group was found, so this lookup doesn't add a group by
        // accident.
        for (const auto& [number, text] : m_peer.m_groups[m_group].articles) {
            if (number < first || number > last) continue;
            if (over) {
                lines.append(FakeNntpPeer::OverviewLine(number, text));
            } else {
                lines.append(std::to_string(number)).append(" ").append(FirstHeader(text, "DATE:"));
            }
            lines.append("\r\n");
        }
        if (lines.empty()) return Send("423 no articles in that range\r\n");
        return Send((over ? "224 overview follows\r\n" : "225 headers follow\r\n") + lines +
                    ".\r\n");
    }
    if (verb == "LISTGROUP" && m_peer.answerListGroup) {
        auto it = m_peer.m_groups.find(arg);
        if (it == m_peer.m_groups.end()) return Send("411 no such group\r\n");
        m_group = arg;
        // Without a range the whole group is listed. The count in the 211 line is that of the
        // whole group even when a range narrows the list.
        const auto [first, last] = Range(Word(command, 2).empty() ? "1-" : Word(command, 2));
        std::string reply =
            "211 " + std::to_string(it->second.articles.size()) + " list follows\r\n";
        for (const auto& entry : it->second.articles) {
            if (entry.first >= first && entry.first <= last)
                reply += std::to_string(entry.first) + "\r\n";
        }
        return Send(reply + ".\r\n");
    }
    if (verb == "HEAD") {
        if (m_group.empty()) return Send("412 no group selected\r\n");
        const auto& articles = m_peer.m_groups[m_group].articles;
        auto it = articles.find(std::atoi(arg.c_str()));
        if (it == articles.end()) return Send("423 no such article\r\n");
        // Cuts after the line end of the last header: "H: 1\n\nbody" has its blank at 4, so five
        // characters, "H: 1\n", are kept.
        const std::size_t blank = it->second.find("\n\n");
        return Send("221 " + arg + " <" + arg + "@fake> head\r\n" +
                    WireForm(it->second.substr(
                        0, blank == std::string::npos ? std::string::npos : blank + 1)));
    }
    if (verb == "ARTICLE") {
        if (m_group.empty()) return Send("412 no group selected\r\n");
        const auto& articles = m_peer.m_groups[m_group].articles;
        auto it = articles.find(std::stoi(arg));
        if (it == articles.end()) return Send("423 no such article\r\n");
        // The id in the status line is made from the number, not from the article's own Message-ID
        // header.
        return Send("220 " + arg + " <" + arg + "@fake> article\r\n" + WireForm(it->second));
    }
    Send("500 unknown command\r\n");
}

FakeNntpPeer::FakeNntpPeer() {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeNntpPeer::OnNewConnection);
    // Port 0 lets the system pick a free port, which Port() reports afterwards.
    m_server.listen(QHostAddress::LocalHost, 0);
}

// Members go in reverse order of declaration, so the connections are destroyed before m_server,
// which as their parent owns the sockets they point to.
FakeNntpPeer::~FakeNntpPeer() = default;

void FakeNntpPeer::AddArticle(const std::string& group, std::int32_t number,
                              const std::string& text) {
    // Creates the group if needed; a number already in use gets the new text.
    m_groups[group].articles[number] = text;
}

void FakeNntpPeer::AddGroup(const std::string& group) {
    // The lookup alone creates an empty group and leaves an existing one as it is.
    m_groups[group];
}

void FakeNntpPeer::OnNewConnection() {
    // One signal may stand for several waiting clients, so the queue is emptied. Indexes start at
    // 0, the one dropPipelined looks for.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.push_back(std::make_unique<FakeNntpConnection>(*this, socket, connections++));
        FakeNntpConnection& connection = *m_connections.back();
        // The connection is stored by now, so Newest() already returns it inside this callback.
        if (onConnect && !onConnect(connection)) continue;
        connection.Send(greeting + "\r\n");
    }
}

}  // namespace testutil
