// A loopback TCP proxy that stands for a network between a client and the
// PostgreSQL cluster: each chunk of bytes read from one side is written to
// the other a fixed delay after it arrived (none, for a proxy that only
// counts), in order, and not later, so that every round trip costs twice the
// delay whatever its size. Its threads run in the process that makes it (a
// benchmark's coordinator, which only waits for its peers meanwhile, or a
// test): one accepting, one per direction of each connection. It counts the
// round trips of all its connections (each time a client sends after the
// server last did, or first) and the bytes the server sent (counts()), and
// tells both to whoever connects to its counting port (proxyCounts), so
// that another process can count what one read of its took.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zdx_test {

// A socket listening on a free port of 127.0.0.1, and its port in *port;
// the process ends (saying `what` failed) where there is none.
inline int listenLoopback(int* port, const char* what)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        perror(what);
        exit(1);
    }
    *port = ntohs(a.sin_port);
    return fd;
}

class DelayProxy {
public:
    // Listens on a free loopback port and forwards each connection to
    // 127.0.0.1:upstreamPort, holding each chunk delayUs microseconds.
    DelayProxy(int upstreamPort, int delayUs) : upstream_(upstreamPort), delay_(std::chrono::microseconds(delayUs))
    {
        listen_ = listenLoopback(&port_, "proxy listen");
        counts_ = listenLoopback(&countsPort_, "proxy counts listen");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~DelayProxy()
    {
        stop_ = true;
        acceptor_.join();
        close(listen_);
        close(counts_);
        for (auto& l : links_) l->end();
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    int port() const { return port_; }
    // The port that answers "<round trips> <bytes from the server>\n" so far.
    int countsPort() const { return countsPort_; }
    // The round trips and the bytes from the server so far.
    struct Counts {
        long long trips;
        long long bytes;
    };
    Counts counts() const
    {
        return {static_cast<long long>(trips_.load()), static_cast<long long>(serverBytes_.load())};
    }

    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

private:
    using Clock = std::chrono::steady_clock;

    // One client's connection and the server's: a thread per direction.
    struct Link {
        int client = -1, server = -1;
        std::thread up, down;
        std::atomic<int> running{2};
        // The side that sent last: a client's chunk after the server's
        // starts a round trip.
        std::atomic<bool> serverLast{true};
        void end()
        {
            shutdown(client, SHUT_RDWR);
            shutdown(server, SHUT_RDWR);
            up.join();
            down.join();
            close(client);
            close(server);
        }
    };

    // A chunk waiting for its time, and how much of it is written.
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
        size_t written = 0;
    };

    // Bytes held at most in one direction before it stops reading.
    static constexpr size_t kHeldBytes = size_t{4} << 20;

    void acceptLoop()
    {
        while (!stop_) {
            pollfd p[2] = {{listen_, POLLIN, 0}, {counts_, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) {
                reap();
                continue;
            }
            if (p[1].revents) tellCounts();
            if (!p[0].revents) continue;
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = loopback(upstream_);
            if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                perror("proxy connect");
                close(client);
                if (server >= 0) close(server);
                continue;
            }
            auto l = std::make_unique<Link>();
            l->client = client;
            l->server = server;
            for (const int fd : {client, server}) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            }
            Link* raw = l.get();
            l->up = std::thread([this, raw] { forward(raw->client, raw->server, raw, true); });
            l->down = std::thread([this, raw] { forward(raw->server, raw->client, raw, false); });
            links_.push_back(std::move(l));
        }
    }

    void tellCounts()
    {
        const int fd = accept4(counts_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::string text = std::to_string(trips_.load()) + " " + std::to_string(serverBytes_.load()) + "\n";
        if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) < 0) perror("proxy counts");
        close(fd);
    }

    // Joins the links whose both directions have ended.
    void reap()
    {
        for (auto it = links_.begin(); it != links_.end();) {
            if ((*it)->running == 0) {
                (*it)->end();
                it = links_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Reads what the socket holds into buf; *came is when the kernel took
    // the last of it in (the sender's write, on the loopback), so that the
    // time this thread takes to wake is part of the delay, not added to it.
    static ssize_t receive(int fd, std::string* buf, Clock::time_point* came)
    {
        iovec io{buf->data(), buf->size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &m, 0);
        const Clock::time_point now = Clock::now();
        *came = now;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); n > 0 && c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec at{}, real{};
            memcpy(&at, CMSG_DATA(c), sizeof at);
            clock_gettime(CLOCK_REALTIME, &real);
            const auto age = std::chrono::seconds(real.tv_sec - at.tv_sec) +
                             std::chrono::nanoseconds(real.tv_nsec - at.tv_nsec);
            if (age > Clock::duration::zero() && age < std::chrono::seconds(1)) *came = now - age;
        }
        return n;
    }

    // One direction (`up`: the client's to the server): reads what `from`
    // sends as it comes, stamping each chunk with its time to go, and writes
    // each to `to` once due. A write the socket cannot take whole waits for
    // room without stopping the reads, so that no chunk is stamped later than
    // it came.
    void forward(int from, int to, Link* link, bool up)
    {
        // The kernel's default slack of 50 us on a thread's timed waits
        // would add to the delay.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::deque<Chunk> held;
        size_t heldBytes = 0;
        bool eof = false;
        std::string buf(size_t{256} << 10, '\0');
        while (!(eof && held.empty())) {
            const Clock::time_point now = Clock::now();
            const bool due = !held.empty() && held.front().due <= now;
            // (A side not waited for is left out: its hang-up would wake
            // the wait again and again.)
            pollfd p[2] = {{!eof && heldBytes < kHeldBytes ? from : -1, POLLIN, 0}, {due ? to : -1, POLLOUT, 0}};
            timespec wait{};
            timespec* timeout = nullptr;
            if (!held.empty() && !due) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(held.front().due - now).count();
                wait.tv_sec = static_cast<time_t>(ns / 1000000000);
                wait.tv_nsec = static_cast<long>(ns % 1000000000);
                timeout = &wait;
            }
            if (ppoll(p, 2, timeout, nullptr) < 0 && errno != EINTR) break;
            if (p[0].revents) {
                Clock::time_point came;
                const ssize_t n = receive(from, &buf, &came);
                if (n > 0) {
                    held.push_back({came + delay_, buf.substr(0, static_cast<size_t>(n))});
                    heldBytes += static_cast<size_t>(n);
                    if (!up) serverBytes_ += static_cast<uint64_t>(n);
                    if (link->serverLast.exchange(!up) && up) ++trips_;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    eof = true;
                }
            }
            // Every chunk now due goes, as far as the socket takes it.
            bool failed = false;
            while (!held.empty() && held.front().due <= Clock::now()) {
                Chunk& c = held.front();
                const ssize_t n = send(to, c.bytes.data() + c.written, c.bytes.size() - c.written, MSG_NOSIGNAL);
                if (n < 0) {
                    failed = errno != EAGAIN && errno != EINTR;
                    break;
                }
                c.written += static_cast<size_t>(n);
                if (c.written < c.bytes.size()) break;
                heldBytes -= c.bytes.size();
                held.pop_front();
            }
            if (failed) break;
        }
        shutdown(to, SHUT_WR);
        --link->running;
    }

    int upstream_;
    Clock::duration delay_;
    int listen_ = -1;
    int port_ = 0;
    int counts_ = -1;
    int countsPort_ = 0;
    std::atomic<uint64_t> trips_{0};
    std::atomic<uint64_t> serverBytes_{0};
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::unique_ptr<Link>> links_;  // the acceptor's alone until it stops
};

// The round trips and the bytes from the server a proxy counted so far,
// asked at its counting port; {-1, -1} when it does not answer.
struct ProxyCounts {
    long long trips = -1;
    long long bytes = -1;
};
inline ProxyCounts proxyCounts(int countsPort)
{
    ProxyCounts c;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = DelayProxy::loopback(countsPort);
    char text[64] = "";
    ssize_t n = 0;
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        for (ssize_t r; n < static_cast<ssize_t>(sizeof text) - 1 && (r = read(fd, text + n, sizeof text - 1 - n)) > 0;)
            n += r;
    }
    if (fd >= 0) close(fd);
    text[n] = '\0';
    if (sscanf(text, "%lld %lld", &c.trips, &c.bytes) != 2) c = ProxyCounts{};
    return c;
}

// The median microseconds of a round trip to the PostgreSQL server at
// 127.0.0.1:port that no login or statement takes part in: on a fresh
// connection a request for TLS and then one for GSS encryption, each
// answered with one byte; the second is timed, its server process being
// started by then.
inline double pgRoundTripUs(int port, int samples)
{
    auto request = [](int fd, uint32_t code) {
        const uint32_t msg[2] = {htonl(8), htonl(code)};
        char answer = 0;
        return send(fd, msg, sizeof msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof msg) &&
               read(fd, &answer, 1) == 1;
    };
    std::vector<double> us;
    for (int k = 0; k < samples; ++k) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = DelayProxy::loopback(port);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && request(fd, 80877103)) {
            const auto t0 = std::chrono::steady_clock::now();
            if (request(fd, 80877104))
                us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        close(fd);
    }
    if (us.empty()) return -1;
    std::nth_element(us.begin(), us.begin() + static_cast<long>(us.size() / 2), us.end());
    return us[us.size() / 2];
}

}  // namespace zdx_test
