#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace karvelo::testing {

// A TCP port on 127.0.0.1 in front of the test server's Unix socket, for the faults of a network: each
// connection accepted is forwarded to the server as long as the proxy passes, and the test turns it into
// a silent, a broken or a refusing network whenever it likes. It runs on a thread of its own (poll), so
// that the test thread is never the one libpq waits for.
class TcpProxy {
public:
    enum class Mode {
        Pass,   // bytes go both ways
        Stall,  // nothing goes either way, the sockets stay open: a network gone silent
        Drop,   // every connection is closed in an orderly way, and every new one at once
        Reset,  // the same with a reset (RST) rather than an orderly close
        Refuse, // the open connections go on; a new one is closed at once
    };

    // serverConninfo: a connection string to the test server (host= the socket's folder).
    explicit TcpProxy(const QString& serverConninfo);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    bool listening() const { return m_port != 0; }
    // serverConninfo with host and port turned to the proxy's, everything else (user, dbname) kept.
    QString conninfo(const QString& serverConninfo) const;

    // Returns once the proxy's thread works in the new mode: the connections a drop or reset ends are
    // closed by then.
    void setMode(Mode mode);

    // Once: the connection whose client sends a statement holding marker is reset, either before the
    // statement reaches the server (afterAnswer false) or once the server's answer to it has arrived at the
    // proxy, before the client gets it (true). The other connections go on as the mode says.
    void cutAt(const QByteArray& marker, bool afterAnswer);
    // Waits until the cut cutAt armed has happened; false when it did not within the (generous) bound.
    bool waitForCut(int boundMs);

    // Connections accepted so far, and open now.
    int accepted() const;
    int open() const;
    // Waits until at least n connections are open; false when not within the (generous) bound.
    bool waitForOpen(int n, int boundMs);

private:
    struct Pair;
    void run();
    void wake();

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    QByteArray m_upstream; // the server's socket path
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Mode m_mode = Mode::Pass;
    std::uint64_t m_asked = 0;   // mode changes the test asked for
    std::uint64_t m_applied = 0; // mode changes the thread has carried out
    bool m_stopping = false;
    QByteArray m_marker;
    bool m_afterAnswer = false;
    bool m_cut = false;
    int m_accepted = 0;
    int m_open = 0;
};

} // namespace karvelo::testing
