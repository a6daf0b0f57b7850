#include "tests/brimlet/fakenntppeer.h"

#include <QHostAddress>
#include <QTimer>

#include "tests/brimlet/wireform.h"

namespace testutil {
namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Word(const std::string& text, std::size_t index) {
    std::size_t pos = 0;
    for (std::size_t i = 0;; ++i) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (i == index) return text.substr(pos, end - pos);
        if (end == text.size()) return {};
        pos = end;
    }
}

}  // namespace

FakeNntpConnection::FakeNntpConnection(FakeNntpPeer& peer, QTcpSocket* socket, int index)
    : m_peer(peer), m_socket(socket), m_index(index) {
    connect(m_socket, &QIODevice::readyRead, this, &FakeNntpConnection::OnReadyRead);
}

void FakeNntpConnection::Send(const std::string& bytes, std::size_t piece) {
    if (piece == 0) piece = m_peer.piece;
    if (piece == 0 || bytes.size() <= piece) {
        if (m_pieces.empty()) {
            m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
            m_socket->flush();
        } else {
            m_pieces.push_back(bytes);
        }
        return;
    }
    const bool idle = m_pieces.empty();
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        m_pieces.push_back(bytes.substr(at, piece));
    if (idle) SendNextPiece();
}

void FakeNntpConnection::SendNextPiece() {
    if (m_pieces.empty() || m_socket->state() != QAbstractSocket::ConnectedState) return;
    const std::string next = m_pieces.front();
    m_pieces.erase(m_pieces.begin());
    m_socket->write(next.data(), static_cast<qint64>(next.size()));
    m_socket->flush();
    if (!m_pieces.empty()) QTimer::singleShot(1, this, [this] { SendNextPiece(); });
}

void FakeNntpConnection::Close() {
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void FakeNntpConnection::OnReadyRead() {
    const QByteArray data = m_socket->readAll();
    m_buffer.append(data.constData(), static_cast<std::size_t>(data.size()));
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
        if (m_peer.hook && m_peer.hook(*this, line)) continue;
        Answer(line);
    }
}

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
    if (verb == "AUTHINFO") {
        if (Upper(arg) == "USER") {
            m_user = Word(command, 2);
            return Send("381 password please\r\n");
        }
        const std::string password = command.substr(command.find("PASS") + 5);
        m_loggedIn = m_user == m_peer.requiredUser && password == m_peer.requiredPassword;
        return Send(m_loggedIn ? "281 welcome\r\n" : "481 rejected\r\n");
    }
    if (!m_peer.requiredUser.empty() && !m_loggedIn) return Send("480 authentication required\r\n");
    if (verb == "LIST") {
        std::string reply = "215 list follows\r\n";
        for (const auto& [name, group] : m_peer.m_groups) {
            std::int32_t low = group.articles.empty() ? 1 : group.articles.begin()->first;
            std::int32_t high = group.articles.empty() ? 0 : group.articles.rbegin()->first;
            reply += name + " " + std::to_string(high) + " " + std::to_string(low) + " y\r\n";
        }
        return Send(reply + ".\r\n");
    }
    if (verb == "GROUP") {
        auto it = m_peer.m_groups.find(arg);
        if (it == m_peer.m_groups.end()) return Send("411 no such group\r\n");
        m_group = arg;
        const auto& articles = it->second.articles;
        std::int32_t low = articles.empty() ? 1 : articles.begin()->first;
        std::int32_t high = articles.empty() ? 0 : articles.rbegin()->first;
        return Send("211 " + std::to_string(articles.size()) + " " + std::to_string(low) + " " +
                    std::to_string(high) + " " + arg + "\r\n");
    }
    if (verb == "ARTICLE") {
        if (m_group.empty()) return Send("412 no group selected\r\n");
        const auto& articles = m_peer.m_groups[m_group].articles;
        auto it = articles.find(std::stoi(arg));
        if (it == articles.end()) return Send("423 no such article\r\n");
        return Send("220 " + arg + " <" + arg + "@fake> article\r\n" + WireForm(it->second));
    }
    Send("500 unknown command\r\n");
}

FakeNntpPeer::FakeNntpPeer() {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeNntpPeer::OnNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeNntpPeer::~FakeNntpPeer() = default;

void FakeNntpPeer::AddArticle(const std::string& group, std::int32_t number,
                              const std::string& text) {
    m_groups[group].articles[number] = text;
}

void FakeNntpPeer::AddGroup(const std::string& group) {
    m_groups[group];
}

void FakeNntpPeer::OnNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.push_back(std::make_unique<FakeNntpConnection>(*this, socket, connections++));
        FakeNntpConnection& connection = *m_connections.back();
        if (onConnect && !onConnect(connection)) continue;
        connection.Send(greeting + "\r\n");
    }
}

}  // namespace testutil
