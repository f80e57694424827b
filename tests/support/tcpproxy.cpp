/*
 * Carries bytes between TCP clients on a loopback port and a PostgreSQL server's Unix socket, and
 * breaks that traffic on request. A single thread, run(), owns the connection pairs and does the
 * forwarding, so the pairs need no lock. The test's calls change fields under m_mutex and write a
 * byte to the m_wake pipe, which gets the thread out of poll(); the thread reports back through
 * counters, flags and m_changed. The thread starts only when the constructor has set up the
 * listener and the pipe; until then m_port stays 0.
 */
#include "support/tcpproxy.h"

#include <QStringList>
#include <QtGlobal>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace karvelo::testing {

namespace {

// Backslashes are doubled first; the other way round, those put before quotes would be doubled
// too. So a'b\c becomes 'a\'b\\c', and an empty value becomes '', which a connection string needs.
QString quoted(const QString& value) {
    QString v = value;
    v.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
        .replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

// flush() counts on this: its send() has no flag against waiting, so on a blocking socket one slow
// peer would hold up every connection.
void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Closes a socket with a reset: nothing that waits in it is sent, the peer is told at once.
void closeWithReset(int fd) {
    // Lingering switched on with a time of 0 is what turns close() into a reset on TCP.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Closes a socket in an orderly way: what the peer sent is read first, since a close with unread data
// would itself be a reset.
void closeOrderly(int fd) {
    char discard[4096];
    while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// Writes what it can without waiting; false when the peer is gone.
bool flush(int fd, QByteArray& pending) {
    while (!pending.isEmpty()) {
        // A send may take only part; the rest stays in pending and run() then polls for POLLOUT.
        // MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE that would
        // end the test program.
        const ssize_t n = ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        pending.remove(0, qsizetype(n));
    }
    return true;
}

} // namespace

// One forwarded connection. The buffers hold what one side sent and the other has not yet taken;
// client set to -1 marks a pair that has ended and waits to be erased.
struct TcpProxy::Pair {
    int client = -1;
    int server = -1;
    QByteArray toServer;
    QByteArray toClient;
    bool cutOnAnswer = false; // the marked statement went through: its answer is not passed on
};

TcpProxy::TcpProxy(const QString& serverConninfo) {
    // A string that cannot be parsed gives null, which leaves host empty and ends in the warning
    // below. Options the string does not name have a null val.
    PQconninfoOption* options = PQconninfoParse(serverConninfo.toUtf8().constData(), nullptr);
    QByteArray host, port("5432");
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (o->val && std::strcmp(o->keyword, "host") == 0)
            host = o->val;
        else if (o->val && std::strcmp(o->keyword, "port") == 0 && *o->val)
            port = o->val;
    }
    PQconninfoFree(options);
    // The socket file's name as libpq builds it: host=/tmp with port=5432 gives
    // /tmp/.s.PGSQL.5432.
    m_upstream = host + "/.s.PGSQL." + port;
    // The >= keeps one byte of sun_path for the terminating zero.
    if (!host.startsWith('/') || size_t(m_upstream.size()) >= sizeof(sockaddr_un::sun_path)) {
        qWarning("The proxy needs a server on a Unix socket: %s", host.constData());
        return;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left 0, so the kernel picks a free one, and getsockname() reads it back into
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("The proxy cannot listen: %s", std::strerror(errno));
        return;
    }
    // run() accepts until nobody is left waiting; on a blocking listener the last accept would
    // never return.
    nonBlocking(m_listener);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

// The thread must be joined before the descriptors are closed, since it polls them. When the
// constructor gave up there is no thread, only perhaps some descriptors to close.
TcpProxy::~TcpProxy() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
    }
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString TcpProxy::conninfo(const QString& serverConninfo) const {
    PQconninfoOption* options = PQconninfoParse(serverConninfo.toUtf8().constData(), nullptr);
    QStringList parts{QStringLiteral("host=127.0.0.1"), QStringLiteral("port=%1").arg(m_port)};
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        // hostaddr goes as well: libpq would connect to it in preference to host and so pass the
        // proxy by.
        if (!o->val || std::strcmp(o->keyword, "host") == 0 || std::strcmp(o->keyword, "hostaddr") == 0 ||
            std::strcmp(o->keyword, "port") == 0)
            continue;
        parts << QString::fromUtf8(o->keyword) + u'=' + quoted(QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return parts.join(u' ');
}

// The pipe does not block. If it is full the write fails and nothing is lost, because the bytes
// already in it wake poll() anyway.
void TcpProxy::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
}

void TcpProxy::setMode(Mode mode) {
    std::unique_lock lock(m_mutex);
    m_mode = mode;
    // Each call gets its own number and waits until the thread has reached it. A change carried
    // out between unlock and lock is not missed, as wait() tests the condition before it sleeps.
    const std::uint64_t asked = ++m_asked;
    lock.unlock();
    wake();
    lock.lock();
    m_changed.wait(lock, [&] { return m_applied >= asked || !m_thread.joinable(); });
}

void TcpProxy::cutAt(const QByteArray& marker, bool afterAnswer) {
    {
        const std::lock_guard lock(m_mutex);
        m_marker = marker;
        m_afterAnswer = afterAnswer;
        // An earlier cut must not satisfy the next waitForCut().
        m_cut = false;
    }
    // The thread works on a copy of the marker taken at the top of each round, so it has to be
    // sent round again to see the new one.
    wake();
}

bool TcpProxy::waitForCut(int boundMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_cut; });
}

int TcpProxy::accepted() const {
    const std::lock_guard lock(m_mutex);
    // Counts only connections that got a server side; those refused, dropped or reset on arrival
    // are left out. It never goes down.
    return m_accepted;
}

int TcpProxy::open() const {
    const std::lock_guard lock(m_mutex);
    return m_open;
}

bool TcpProxy::waitForOpen(int n, int boundMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_open >= n; });
}

void TcpProxy::run() {
    std::vector<Pair> pairs;
    // The reset is for the client alone; the server sees an orderly close in either case.
    const auto end = [&](Pair& p, bool reset) {
        if (reset)
            closeWithReset(p.client);
        else
            closeOrderly(p.client);
        closeOrderly(p.server);
        p.client = p.server = -1;
    };
    for (;;) {
        Mode mode;
        QByteArray marker;
        bool afterAnswer;
        {
            // The settings are copied so that one round works with one mode and the lock is not
            // held during poll().
            std::unique_lock lock(m_mutex);
            if (m_stopping)
                break;
            mode = m_mode;
            marker = m_marker;
            afterAnswer = m_afterAnswer;
            // The connections are ended before m_applied moves on, which is what lets setMode()
            // promise that they are closed when it returns.
            if (m_applied != m_asked) {
                if (mode == Mode::Drop || mode == Mode::Reset) {
                    for (Pair& p : pairs)
                        end(p, mode == Mode::Reset);
                    m_open = 0;
                    pairs.clear();
                }
                m_applied = m_asked;
                m_changed.notify_all();
            }
        }
        // Slot 0 is the wake pipe, slot 1 the listener, and pair i has slots 2 + 2i (client) and 3
        // + 2i (server): pair 1 uses 4 and 5.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Pair& p : pairs) {
            // A silent network: not even a closed peer is noticed.
            const bool moving = mode != Mode::Stall;
            // poll() skips a negative descriptor and reports nothing for it. A side is polled for
            // reading only while the buffer it fills is empty, so a slow receiver holds its sender
            // back.
            fds.push_back({moving ? p.client : -1,
                           short((p.toServer.isEmpty() ? POLLIN : 0) | (p.toClient.isEmpty() ? 0 : POLLOUT)),
                           0});
            fds.push_back({moving ? p.server : -1,
                           short((p.toClient.isEmpty() ? POLLIN : 0) | (p.toServer.isEmpty() ? 0 : POLLOUT)),
                           0});
        }
        // There is no time limit, so a change made by the test takes effect only if wake() follows
        // it.
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            qWarning("The proxy cannot wait: %s", std::strerror(errno));
            break;
        }
        if (fds[0].revents) {
            char discard[64];
            while (::read(m_wake[0], discard, sizeof discard) > 0) {
            }
        }
        int closed = 0;
        bool cut = false;
        // Ended pairs stay in place during this loop, because the slots in fds are found by
        // position.
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            bool alive = true;
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = ::recv(p.client, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    alive = false;
                } else if (n > 0) {
                    const QByteArray chunk(buffer, qsizetype(n));
                    if (!marker.isEmpty() && !cut && chunk.contains(marker)) {
                        const std::lock_guard lock(m_mutex);
                        // Both the shared marker and this round's copy are cleared, so that no
                        // second connection is cut, now or in the next round.
                        m_marker.clear();
                        marker.clear();
                        if (afterAnswer) {
                            p.cutOnAnswer = true;
                        } else {
                            m_cut = cut = true;
                            alive = false;
                            // The chunk has not been put into toServer, so the server never gets
                            // the statement.
                            end(p, true);
                        }
                    }
                    if (alive)
                        p.toServer += chunk;
                }
            }
            if (alive && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[65536];
                const ssize_t n = ::recv(p.server, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    alive = false;
                } else if (n > 0 && p.cutOnAnswer) {
                    // The first bytes read from the server after the marking count as the answer.
                    // They are thrown away and the client gets a reset, though the statement has
                    // reached the server.
                    const std::lock_guard lock(m_mutex);
                    m_cut = cut = true;
                    alive = false;
                    end(p, true);
                } else if (n > 0) {
                    p.toClient.append(buffer, qsizetype(n));
                }
            }
            if (alive)
                alive = flush(p.server, p.toServer) && flush(p.client, p.toClient);
            if (!alive) {
                // A pair cut above is already closed and has client -1; it is only counted here.
                if (p.client >= 0)
                    end(p, false);
                ++closed;
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
        std::vector<Pair> added;
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    break;
                // The kernel completes a connection before accept, so refusing means accepting and
                // closing. In Stall a new connection is still accepted and paired, but its sockets
                // are not polled.
                if (mode == Mode::Drop || mode == Mode::Refuse) {
                    closeOrderly(client);
                    continue;
                }
                if (mode == Mode::Reset) {
                    closeWithReset(client);
                    continue;
                }
                // Each piece goes on at once, as libpq sends it: the proxy adds no wait of its own.
                const int noDelay = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, m_upstream.constData(), size_t(m_upstream.size()));
                if (server < 0 ||
                    ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    if (server >= 0)
                        ::close(server);
                    closeOrderly(client);
                    continue;
                }
                // Only after connect(): on a socket that does not block, it could fail merely
                // because the server's queue is full.
                nonBlocking(server);
                added.push_back({client, server, {}, {}, false});
            }
        }
        for (Pair& p : added)
            pairs.push_back(std::move(p));
        const std::lock_guard lock(m_mutex);
        m_accepted += int(added.size());
        // With two connections added and one closed in this round, m_open rises by one.
        m_open += int(added.size()) - closed;
        if (cut || closed || !added.empty())
            m_changed.notify_all();
    }
    // Reached when the destructor asks for the end or when poll() fails.
    for (Pair& p : pairs)
        end(p, false);
    const std::lock_guard lock(m_mutex);
    m_open = 0;
    m_changed.notify_all();
}

} // namespace karvelo::testing
