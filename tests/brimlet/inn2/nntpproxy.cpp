// A relay between an NNTP client and a server on 127.0.0.1, for the INN2 tests and benchmarks:
// it counts the bytes each way and the commands by name (of connections that are not
// compressed), and can hold every piece back for a while each way, to give the loopback the
// round-trip time of a distant server without touching the shared network set-up.
//
//   nntp_proxy LISTEN_PORT SERVER_PORT [--delay MS] [--counts FILE] [--hide WORD]
//
// --hide WORD: the word is overwritten with X in the replies to CAPABILITIES, so that the client
// does without what it names (COUNTS: LIST COUNTS, for the group list one GROUP at a time).
//
// Runs until SIGTERM or SIGINT; FILE then holds lines "connections N", "up N" (bytes to the
// server), "down N" (bytes to the client) and "command NAME N", and is rewritten whenever a
// connection ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) {
    g_stop = 1;
}

// Bytes read from one side, due at the other after the delay.
struct Piece {
    Clock::time_point due;
    std::string bytes;
};

struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Piece> queue;
    bool closed = false;  // the reading side ended
};

struct Counts {
    long connections = 0;
    long long up = 0;
    long long down = 0;
    std::map<std::string, long> commands;
};

// One client and its connection to the server.
struct Relay {
    Direction up;      // client to server
    Direction down;    // server to client
    std::string line;  // the client's command line so far
    bool compressed = false;
    bool capabilities = false;  // the last command was CAPABILITIES
};

int Listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        std::perror("nntp_proxy: listen");
        std::exit(1);
    }
    return fd;
}

int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

void CountCommands(Relay& relay, const char* data, std::size_t size, Counts& counts) {
    if (relay.compressed) return;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            if (relay.line.size() < 64) relay.line += data[i];
            continue;
        }
        std::string name = relay.line.substr(0, relay.line.find_first_of(" \r"));
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!name.empty()) ++counts.commands[name];
        relay.capabilities = name == "CAPABILITIES";
        // What follows COMPRESS DEFLATE is no longer readable.
        if (name == "COMPRESS") relay.compressed = true;
        relay.line.clear();
    }
}

// Overwrites every whole word hidden in bytes with X.
void Hide(std::string& bytes, const std::string& hidden) {
    auto edge = [&](std::size_t at) {
        return at >= bytes.size() || bytes[at] == ' ' || bytes[at] == '\r' || bytes[at] == '\n';
    };
    for (std::size_t at = bytes.find(hidden); !hidden.empty() && at != std::string::npos;
         at = bytes.find(hidden, at + 1)) {
        if ((at == 0 || edge(at - 1)) && edge(at + hidden.size()))
            bytes.replace(at, hidden.size(), std::string(hidden.size(), 'X'));
    }
}

void WriteCounts(const std::string& file, const Counts& counts) {
    if (file.empty()) return;
    std::ofstream out(file + ".new");
    out << "connections " << counts.connections << "\nup " << counts.up << "\ndown " << counts.down
        << "\n";
    for (const auto& [name, count] : counts.commands)
        out << "command " << name << " " << count << "\n";
    out.close();
    std::rename((file + ".new").c_str(), file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: nntp_proxy LISTEN_PORT SERVER_PORT [--delay MS] [--counts FILE] "
                     "[--hide WORD]\n");
        return 2;
    }
    const int listenPort = std::atoi(argv[1]);
    const int serverPort = std::atoi(argv[2]);
    std::chrono::milliseconds delay(0);
    std::string countsFile;
    std::string hidden;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--delay") == 0)
            delay = std::chrono::milliseconds(std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--counts") == 0) countsFile = argv[i + 1];
        if (std::strcmp(argv[i], "--hide") == 0) hidden = argv[i + 1];
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = Listen(listenPort);
    std::vector<std::unique_ptr<Relay>> relays;
    Counts counts;
    WriteCounts(countsFile, counts);
    std::vector<char> buffer(256 * 1024);
    while (!g_stop) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        Clock::time_point next = Clock::time_point::max();
        for (const auto& relay : relays) {
            for (const Direction* d : {&relay->up, &relay->down}) {
                if (!d->closed) fds.push_back({d->from, POLLIN, 0});
                if (!d->queue.empty()) next = std::min(next, d->queue.front().due);
            }
        }
        int timeout = 200;
        if (next != Clock::time_point::max()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            timeout =
                static_cast<int>(std::max<long long>(0, std::min<long long>(wait.count(), 200)));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? ConnectTo(serverPort) : -1;
            if (server < 0) {
                if (client >= 0) ::close(client);
            } else {
                const int yes = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                auto relay = std::make_unique<Relay>();
                relay->up.from = client;
                relay->up.to = server;
                relay->down.from = server;
                relay->down.to = client;
                relays.push_back(std::move(relay));
                ++counts.connections;
            }
        }
        // Read what came; queue it for its due time.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (auto& relay : relays) {
                for (Direction* d : {&relay->up, &relay->down}) {
                    if (d->closed || d->from != fds[i].fd) continue;
                    const ssize_t got = ::read(d->from, buffer.data(), buffer.size());
                    if (got <= 0) {
                        d->closed = true;
                        continue;
                    }
                    const auto size = static_cast<std::size_t>(got);
                    if (d == &relay->up) {
                        counts.up += got;
                        CountCommands(*relay, buffer.data(), size, counts);
                    } else {
                        counts.down += got;
                    }
                    std::string bytes(buffer.data(), size);
                    if (d == &relay->down && relay->capabilities && !relay->compressed)
                        Hide(bytes, hidden);
                    d->queue.push_back({Clock::now() + delay, std::move(bytes)});
                }
            }
        }
        // Write what is due.
        const Clock::time_point now = Clock::now();
        for (auto& relay : relays) {
            for (Direction* d : {&relay->up, &relay->down}) {
                while (!d->queue.empty() && d->queue.front().due <= now) {
                    const std::string& bytes = d->queue.front().bytes;
                    std::size_t done = 0;
                    while (done < bytes.size()) {
                        const ssize_t wrote =
                            ::write(d->to, bytes.data() + done, bytes.size() - done);
                        if (wrote < 0 && errno == EINTR) continue;
                        if (wrote <= 0) break;
                        done += static_cast<std::size_t>(wrote);
                    }
                    d->queue.pop_front();
                }
            }
        }
        // A relay ends when a side closed and nothing is left for the other.
        const std::size_t before = relays.size();
        std::erase_if(relays, [](const std::unique_ptr<Relay>& relay) {
            const bool done = (relay->up.closed && relay->up.queue.empty()) ||
                              (relay->down.closed && relay->down.queue.empty());
            if (done) {
                ::close(relay->up.from);
                ::close(relay->down.from);
            }
            return done;
        });
        if (relays.size() != before) WriteCounts(countsFile, counts);
    }
    WriteCounts(countsFile, counts);
    return 0;
}
