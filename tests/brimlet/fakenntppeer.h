#pragma once
// A small NNTP server in the test's own thread (QTcpServer on 127.0.0.1): groups and articles
// held in memory, answered as RFC 3977 says, and hooks with which a test makes the peer
// misbehave (slow, split, wrong, endless or dropped replies).

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testutil {

class FakeNntpPeer;

// One client connection of the peer.
class FakeNntpConnection : public QObject {
    Q_OBJECT
  public:
    FakeNntpConnection(FakeNntpPeer& peer, QTcpSocket* socket, int index);

    // Writes bytes at once, or in pieces of the given size, one piece per turn of the event
    // loop.
    void Send(const std::string& bytes, std::size_t piece = 0);
    // Closes the connection after what was sent.
    void Close();
    // The default answer to a command.
    void Answer(const std::string& command);

    // From now on everything both ways goes through DEFLATE (after "206", RFC 8054).
    void StartCompression();
    // Sends text times times over, deflated piece by piece: a reply far larger than what the
    // peer holds.
    void SendDeflatedRepeat(const std::string& text, std::size_t times);

    int Index() const { return m_index; }
    QTcpSocket* Socket() const { return m_socket; }
    std::string SelectedGroup() const { return m_group; }

  private:
    void OnReadyRead();
    void SendNextPiece();
    void Write(const std::string& bytes);
    struct Deflate;

    FakeNntpPeer& m_peer;
    QTcpSocket* m_socket;
    int m_index;
    std::string m_buffer;
    std::string m_group;
    std::string m_user;
    bool m_loggedIn = false;
    std::vector<std::string> m_pieces;
    std::shared_ptr<Deflate> m_deflate;
};

class FakeNntpPeer : public QObject {
    Q_OBJECT
  public:
    // What a hook does with a command: answer it itself (true) or leave it to Answer (false).
    using Hook = std::function<bool(FakeNntpConnection& connection, const std::string& command)>;

    FakeNntpPeer();
    ~FakeNntpPeer() override;

    std::uint16_t Port() const { return m_server.serverPort(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }

    // Groups and articles (LF or CR LF line ends, as a spool file holds them).
    void AddArticle(const std::string& group, std::int32_t number, const std::string& text);
    void AddGroup(const std::string& group);

    std::string greeting = "200 fake NNTP server ready";
    std::size_t piece = 0;  // every reply in pieces of this many bytes (0: at once)
    // OVER, HDR and LIST COUNTS ("LIST ACTIVE COUNTS") are answered only when offered here;
    // LIST OVERVIEW.FMT always.
    std::vector<std::string> capabilities = {"VERSION 2", "READER", "LIST ACTIVE", "OVER"};
    bool answerListGroup = true;  // false: LISTGROUP is an unknown command
    // On the first connection: of the commands that come in one piece, the first is answered
    // and the rest dropped, as a server that reads one line per read and throws away the rest.
    bool dropPipelined = false;
    bool answerCapabilities = true;
    // Login wanted before GROUP, LIST and ARTICLE (480 until AUTHINFO succeeded).
    std::string requiredUser;
    std::string requiredPassword;
    Hook hook;
    // Runs when a connection is made, before the greeting; false: no greeting is sent.
    std::function<bool(FakeNntpConnection&)> onConnect;

    // The newest connection; nullptr before the first.
    FakeNntpConnection* Newest() const {
        return m_connections.empty() ? nullptr : m_connections.back().get();
    }

    // Every command line received, over all connections, in order (AUTHINFO PASS included:
    // the tests check what went over the wire).
    std::vector<std::string> commands;
    int connections = 0;
    // Most commands received before the peer answered one of them, on any connection.
    std::size_t mostWaiting = 0;

    // The overview line of a stored article (RFC 3977 section 8.3): number, Subject, From, Date,
    // Message-ID, References, bytes, lines, Xref; the first of each header, unfolded.
    static std::string OverviewLine(std::int32_t number, const std::string& article);

  private:
    friend class FakeNntpConnection;
    struct Group {
        std::map<std::int32_t, std::string> articles;
    };
    void OnNewConnection();
    bool Offers(const std::string& capability) const;

    QTcpServer m_server;
    std::map<std::string, Group> m_groups;
    std::vector<std::unique_ptr<FakeNntpConnection>> m_connections;
};

}  // namespace testutil
