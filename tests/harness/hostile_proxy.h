// A loopback proxy before the PostgreSQL cluster that turns hostile once a
// client sends a marker (a text in a statement): from then on the network
// path stops, or the server's answer to that statement is replaced by one
// no honest server sends (a value longer than its message, a value of 2 GB
// cut off by a hang-up, rows for ever, a message of no type the protocol
// has). Before the marker it passes everything, the login and the driver's
// own statements included. Cancel requests never reach the server: the
// stopped path holds them unanswered, the other turns drop them at once, as
// a server that ignores them. One thread accepts; one per connection serves
// both of its directions. The proxy reads the server's messages only to
// find the answer's rows: the connection must ask for no encryption
// (sslmode=disable), or be answered 'N'.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/delay_proxy.h"

namespace zdx_test {

class HostileProxy {
public:
    enum class Turn {
        Stall,            // nothing more passes either way after `rows` rows of the answer (-1: the statement itself is held)
        OverlongValue,    // the answer's first row claims a value longer than its message, and nothing follows
        HugeThenHangUp,   // a row of 0x7fffffff bytes, 64 MB of it, then the proxy hangs up
        EndlessRows,      // the answer's first row again and again, for ever
        BadMessage,       // a message of a type the protocol does not have, before the answer's first row
    };

    HostileProxy(int upstreamPort, std::string marker, Turn turn, int rows = 0)
        : upstream_(upstreamPort), marker_(std::move(marker)), turn_(turn), rows_(rows)
    {
        listen_ = listenLoopback(&port_, "hostile proxy listen");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HostileProxy()
    {
        stop_ = true;
        acceptor_.join();
        for (auto& t : links_) t.join();
        close(listen_);
    }
    HostileProxy(const HostileProxy&) = delete;
    HostileProxy& operator=(const HostileProxy&) = delete;

    int port() const { return port_; }
    // Whether a client sent the marker.
    bool turned() const { return turned_; }
    // The cancel requests that came.
    int cancels() const { return cancels_; }

private:
    static constexpr uint32_t kCancelCode = 80877102, kSslCode = 80877103, kGssCode = 80877104;

    static uint32_t be32(const char* p)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        return ntohl(v);
    }
    static void put32(std::string& out, uint32_t v)
    {
        v = htonl(v);
        out.append(reinterpret_cast<const char*>(&v), 4);
    }

    void acceptLoop()
    {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            links_.emplace_back([this, client] { serve(client); });
        }
    }

    // Writes all of `data` unless the proxy stops or the peer hangs up.
    bool sendAll(int fd, const char* data, size_t n)
    {
        while (n > 0 && !stop_) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t k = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return false;
            }
            data += k;
            n -= static_cast<size_t>(k);
        }
        return n == 0;
    }

    // Holds the connection open, passing nothing, until the proxy stops.
    void hold()
    {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    void serve(int client)
    {
        // The first message says what the connection is for.
        char head[8];
        size_t got = 0;
        while (got < sizeof head && !stop_) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t k = recv(client, head + got, sizeof head - got, 0);
            if (k <= 0) break;
            got += static_cast<size_t>(k);
        }
        if (got == sizeof head && be32(head) == 16 && be32(head + 4) == kCancelCode) {
            ++cancels_;
            if (turn_ == Turn::Stall) hold();
            close(client);
            return;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = DelayProxy::loopback(upstream_);
        if (got < sizeof head || server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            close(client);
            if (server >= 0) close(server);
            return;
        }
        for (const int fd : {client, server}) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        Link l;
        l.client = client;
        l.server = server;
        // The server answers an encryption request with one byte of no
        // message.
        const uint32_t code = be32(head + 4);
        if (code == kSslCode || code == kGssCode) l.rawAnswers++;
        l.untyped = code == kSslCode || code == kGssCode;
        if (sendAll(server, head, sizeof head)) run(l);
        close(client);
        close(server);
    }

    struct Link {
        int client = -1, server = -1;
        int rawAnswers = 0;       // single bytes the server owes before its messages
        bool untyped = false;     // the client's next message is one of the start's (no type byte)
        std::string tail;         // the client's last bytes, for a marker cut between two reads
        bool turned = false;
        int rowsPassed = 0;
        bool stalled = false;
        std::string fromServer;   // server bytes not yet handled (a message not whole)
    };

    void run(Link& l)
    {
        std::vector<char> buf(size_t{256} << 10);
        while (!stop_) {
            if (l.stalled) return hold();
            pollfd p[2] = {{l.client, POLLIN, 0}, {l.server, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) continue;
            if (p[0].revents) {
                const ssize_t n = recv(l.client, buf.data(), buf.size(), 0);
                if (n <= 0) return;
                std::string chunk(buf.data(), static_cast<size_t>(n));
                if (!fromClient(l, chunk)) return;
            }
            if (p[1].revents) {
                const ssize_t n = recv(l.server, buf.data(), buf.size(), 0);
                if (n <= 0) return;
                l.fromServer.append(buf.data(), static_cast<size_t>(n));
                if (!fromServer(l)) return;
            }
        }
    }

    bool fromClient(Link& l, const std::string& chunk)
    {
        if (l.untyped) {
            // The start message follows an encryption request refused.
            l.untyped = false;
            if (chunk.size() >= 8 && (be32(chunk.data() + 4) == kSslCode || be32(chunk.data() + 4) == kGssCode)) {
                l.rawAnswers++;
                l.untyped = true;
            }
        }
        const std::string seen = l.tail + chunk;
        if (!l.turned && seen.find(marker_) != std::string::npos) {
            l.turned = true;
            turned_ = true;
            if (turn_ == Turn::Stall && rows_ < 0) {
                l.stalled = true;
                return true;
            }
        }
        l.tail = seen.substr(seen.size() > marker_.size() ? seen.size() - marker_.size() : 0);
        return sendAll(l.server, chunk.data(), chunk.size());
    }

    // Hands the server's whole messages on, turned where the marker came.
    bool fromServer(Link& l)
    {
        size_t at = 0;
        std::string out;
        bool ok = true;
        while (ok) {
            if (l.rawAnswers > 0 && at < l.fromServer.size()) {
                l.rawAnswers--;
                out += l.fromServer[at++];
                continue;
            }
            if (l.fromServer.size() - at < 5) break;
            const uint32_t len = be32(l.fromServer.data() + at + 1);
            if (l.fromServer.size() - at < 1 + size_t{len}) break;
            const std::string msg = l.fromServer.substr(at, 1 + size_t{len});
            at += msg.size();
            if (!l.turned || msg[0] != 'D') {
                out += msg;
                continue;
            }
            // A row of the answer to the marked statement.
            switch (turn_) {
            case Turn::Stall:
                if (l.rowsPassed < rows_) {
                    l.rowsPassed++;
                    out += msg;
                    continue;
                }
                l.stalled = true;
                return sendAll(l.client, out.data(), out.size());
            case Turn::OverlongValue: {
                // One column that claims 1000 bytes where its message holds 10.
                out += 'D';
                put32(out, 4 + 2 + 4 + 10);
                out += std::string("\0\1", 2);
                put32(out, 1000);
                out += std::string(10, 'x');
                l.stalled = true;
                return sendAll(l.client, out.data(), out.size());
            }
            case Turn::HugeThenHangUp: {
                out += 'D';
                put32(out, 0x7fffffff);
                out += std::string("\0\1", 2);
                put32(out, 0x7fffffff - 4 - 2 - 4);
                if (!sendAll(l.client, out.data(), out.size())) return false;
                const std::string block(size_t{1} << 20, 'x');
                for (int i = 0; i < 64 && !stop_; ++i)
                    if (!sendAll(l.client, block.data(), block.size())) return false;
                return false;
            }
            case Turn::EndlessRows:
                if (!sendAll(l.client, out.data(), out.size())) return false;
                return endless(l, msg);
            case Turn::BadMessage:
                out += 'y';
                put32(out, 4);
                out += msg;
                l.turned = false;
                continue;
            }
        }
        l.fromServer.erase(0, at);
        return sendAll(l.client, out.data(), out.size());
    }

    // Sends the row again and again while the client reads, reading away
    // what either side sends meanwhile.
    bool endless(Link& l, const std::string& row)
    {
        std::string block;
        while (block.size() < (size_t{64} << 10)) block += row;
        std::vector<char> sink(size_t{64} << 10);
        while (!stop_) {
            pollfd p[3] = {{l.client, POLLOUT, 0}, {l.client, POLLIN, 0}, {l.server, POLLIN, 0}};
            if (poll(p, 3, 100) <= 0) continue;
            if (p[1].revents && recv(l.client, sink.data(), sink.size(), MSG_DONTWAIT) == 0) return false;
            if (p[2].revents) recv(l.server, sink.data(), sink.size(), MSG_DONTWAIT);
            if (p[0].revents & (POLLERR | POLLHUP)) return false;
            if (p[0].revents && send(l.client, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EINTR)
                return false;
        }
        return false;
    }

    int upstream_;
    std::string marker_;
    Turn turn_;
    int rows_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> turned_{false};
    std::atomic<int> cancels_{0};
    std::thread acceptor_;
    std::vector<std::thread> links_;   // the acceptor's alone until it stops
};

}  // namespace zdx_test
