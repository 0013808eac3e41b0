// A loopback proxy in front of the PostgreSQL cluster that stands for a
// server (or anything between) answering what the protocol does not allow:
// once a marker appears in what the client sends, it changes the server's
// next answer that carries rows as its mode says, and passes everything else
// unchanged. One connection at a time, a thread per direction.
//
//   "zdx_tamper_suspend": after the answer's first DataRow, a PortalSuspended
//       the server never sent, the rest of the answer up to its
//       ReadyForQuery dropped;
//   "zdx_tamper_rowdesc": after the answer's first DataRow, its
//       RowDescription again.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "harness/delay_proxy.h"

namespace zdx_test {

class TamperProxy {
public:
    explicit TamperProxy(int upstreamPort) : upstream_(upstreamPort)
    {
        listen_ = listenLoopback(&port_, "tamper proxy listen");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~TamperProxy()
    {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        close(listen_);
        std::lock_guard<std::mutex> g(lock_);
        for (Link& l : links_) {
            shutdown(l.client, SHUT_RDWR);
            shutdown(l.server, SHUT_RDWR);
            l.up.join();
            l.down.join();
            close(l.client);
            close(l.server);
        }
    }
    TamperProxy(const TamperProxy&) = delete;
    TamperProxy& operator=(const TamperProxy&) = delete;
    int port() const { return port_; }

private:
    enum Mode { kNone, kSuspend, kRowDesc };
    struct Link {
        int client = -1, server = -1;
        std::thread up, down;
        std::atomic<int> armed{kNone};
        std::atomic<bool> rawFirst{false};   // the server answers an SSL request with one byte
    };

    static bool writeAll(int fd, const char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }

    void acceptLoop()
    {
        while (!stop_) {
            const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = DelayProxy::loopback(upstream_);
            if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(c);
                if (s >= 0) close(s);
                continue;
            }
            std::lock_guard<std::mutex> g(lock_);
            links_.emplace_back();
            Link& l = links_.back();
            l.client = c;
            l.server = s;
            l.up = std::thread([this, &l] { up(l); });
            l.down = std::thread([this, &l] { down(l); });
        }
    }

    // Client to server: passed as it comes; arms the link at a marker.
    void up(Link& l)
    {
        std::string window;
        char buf[65536];
        bool first = true;
        for (;;) {
            const ssize_t n = recv(l.client, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (first && n >= 8) {
                // SSLRequest: its answer is one byte before the messages.
                const uint32_t code = ntohl(*reinterpret_cast<const uint32_t*>(buf + 4));
                if (code == 80877103 || code == 80877104) l.rawFirst = true;
            }
            first = false;
            window.append(buf, static_cast<size_t>(n));
            if (window.find("zdx_tamper_suspend") != std::string::npos) l.armed = kSuspend;
            if (window.find("zdx_tamper_rowdesc") != std::string::npos) l.armed = kRowDesc;
            if (window.size() > 64) window.erase(0, window.size() - 64);
            if (!writeAll(l.server, buf, static_cast<size_t>(n))) break;
        }
        shutdown(l.server, SHUT_WR);
    }

    // Server to client, a message at a time.
    void down(Link& l)
    {
        std::string in;
        std::string lastRowDesc;
        bool raw = false;
        bool dropping = false;
        char buf[65536];
        for (;;) {
            const ssize_t n = recv(l.server, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
            if (!raw && l.rawFirst) {
                raw = true;
                if (!writeAll(l.client, in.data(), 1)) return;
                in.erase(0, 1);
            }
            raw = true;
            std::string out;
            size_t at = 0;
            while (in.size() - at >= 5) {
                const uint32_t len = ntohl(*reinterpret_cast<const uint32_t*>(in.data() + at + 1));
                if (in.size() - at < 1 + static_cast<size_t>(len)) break;
                const std::string m = in.substr(at, 1 + len);
                at += 1 + len;
                const char type = m[0];
                if (dropping) {
                    if (type == 'Z') {
                        dropping = false;
                        out += m;
                    }
                    continue;
                }
                if (type == 'T') lastRowDesc = m;
                out += m;
                if (type != 'D') continue;
                const int mode = l.armed.exchange(kNone);
                if (mode == kSuspend) {
                    out += std::string("s\0\0\0\4", 5);
                    dropping = true;
                } else if (mode == kRowDesc && !lastRowDesc.empty()) {
                    out += lastRowDesc;
                }
            }
            in.erase(0, at);
            if (!out.empty() && !writeAll(l.client, out.data(), out.size())) break;
        }
        shutdown(l.client, SHUT_WR);
    }

    int upstream_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex lock_;
    std::deque<Link> links_;   // (a deque: a link's threads hold its address)
};

}  // namespace zdx_test
