// The web desk's HTTP side: cpp-httplib parses and writes HTTP; this file bounds what a client may send
// and how long it may take, and turns the desk's answers into JSON.
#include "webserver.h"

#include "atlasanswers.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/storedpicture.h"

#include <httplib.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace karvelo::web {

namespace {

using Clock = std::chrono::steady_clock;

// What the stream of the connection this thread serves saw of the request being read.
thread_local bool t_refused = false;    // the client's address holds too many connections already
// Set by GuardedStream and read by the error handler. The two have no object in common, but the
// library runs them on the same worker thread, so a thread-local flag connects them.
thread_local bool t_overBudget = false; // the request was longer than allowed
thread_local bool t_tooSlow = false;    // the request did not arrive in time
thread_local bool t_closeAfter = false; // the connection ends after this answer

// Sent as default headers with the answers. The policy has no exception for inline code: a script
// or style written into the page itself would be blocked, so both must stay in files under
// /static/.
const char* const securityHeaders[][2] = {
    {"Content-Security-Policy", "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
                                "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

// The text is also the key under which a client's connections are counted. An address family other
// than IPv4 and IPv6 gives an empty string.
std::string addressOf(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    return text;
}

int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// One connection's socket for the HTTP library, with a byte budget and a deadline for each request: a
// client that sends its headers a byte at a time, or without end, is cut off however it paces them.
class GuardedStream final : public httplib::Stream {
public:
    // The limits are held by reference and must outlive the stream; process_and_close_socket
    // passes the server's own member. The socket isn't owned and is closed there too.
    GuardedStream(int sock, const WebLimits& limits) : m_sock(sock), m_limits(limits) {}

    // Must be called before a request is read: until then the budget is 0 and read refuses. Both
    // deadlines start now, so the time for the answer includes reading the request and waiting for
    // the atlas. Bytes left in the buffer are kept, since they may already belong to this request.
    void startRequest(std::chrono::milliseconds requestTime) {
        const auto now = Clock::now();
        m_readBy = now + requestTime;
        m_writeBy = now + m_limits.responseTime;
        m_budget = m_limits.requestBytes;
        t_overBudget = t_tooSlow = false;
    }

    // Whether a next request begins within the keep-alive time.
    bool waitForRequest(std::chrono::milliseconds idle) {
        // Bytes already taken from the socket count as a begun request. poll no longer sees them,
        // so a client that sent two requests together would otherwise wait for nothing.
        return m_off < m_len || waitFor(POLLIN, Clock::now() + idle);
    }

    bool is_readable() const override { return m_off < m_len || waitFor(POLLIN, m_readBy); }
    bool is_writable() const override { return waitFor(POLLOUT, m_writeBy); }

    ssize_t read(char* ptr, size_t size) override {
        // Checked before anything is handed out: a request of exactly the allowed length passes,
        // and the flag is set only when the library asks for more after that.
        if (m_budget == 0) {
            t_overBudget = true;
            return -1;
        }
        // The socket is asked only once the buffer is used up. The wait runs to the deadline fixed
        // in startRequest, so bytes that trickle in don't extend it.
        if (m_off == m_len) {
            if (!waitFor(POLLIN, m_readBy)) {
                t_tooSlow = true;
                return -1;
            }
            const ssize_t n = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            // 0 means the client has closed its side, a negative value an error; the library tells
            // them apart. The buffer stays empty in both cases.
            if (n <= 0)
                return n;
            m_off = 0;
            m_len = size_t(n);
        }
        // The smallest of three limits wins: with 4096 bytes buffered, 100 asked for and 60 left
        // in the budget, 60 are copied, the budget falls to 0 and the next read is refused.
        const size_t n = std::min({size, m_len - m_off, m_budget});
        std::memcpy(ptr, m_buffer + m_off, n);
        m_off += n;
        m_budget -= n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!waitFor(POLLOUT, m_writeBy))
            return -1;
        // Fewer bytes than asked may be sent; the count returned lets the library go on from
        // there. MSG_NOSIGNAL turns a closed connection into an error here as well.
        return ::send(m_sock, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        // When the socket no longer has a peer, ip and port stay as the caller set them.
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
            ip = addressOf(a);
            port = portOf(a);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
            ip = addressOf(a);
            port = portOf(a);
        }
    }

    socket_t socket() const override { return m_sock; }

private:
    // Waits until a fixed point in time and not for a duration, so interruptions and repeated
    // calls don't add up to a longer wait. A deadline that has passed gives false even if the
    // socket is ready.
    bool waitFor(short events, Clock::time_point by) const {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{m_sock, events, 0};
            // A single poll lasts at most a second, then the remaining time is worked out again:
            // with 2500 ms left the waits are about 1000, 1000 and 500 ms.
            const int r = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
            // A hang-up or an error also counts as ready: the recv or send that follows then
            // returns at once and reports it.
            if (r > 0)
                return (p.revents & (events | POLLHUP | POLLERR)) != 0;
            if (r < 0 && errno != EINTR)
                return false;
        }
    }

    int m_sock;
    const WebLimits& m_limits;
    char m_buffer[4096];
    // The bytes from m_off up to m_len have been received but not handed on; when the two are
    // equal the buffer is empty.
    size_t m_off = 0;
    size_t m_len = 0;
    size_t m_budget = 0;
    Clock::time_point m_readBy;
    Clock::time_point m_writeBy;
};

// The atlas connections the request threads share: each is used by one request at a time.
class AtlasPool {
public:
    // The pool starts with null entries, one per permitted connection. An entry is a place: places
    // in m_free and places lent out together stay at this number, which is what bounds the open
    // connections.
    AtlasPool(AtlasOpener open, const WebLimits& limits)
        : m_open(std::move(open)), m_limits(limits), m_free(size_t(limits.atlasConnections)) {}

    // Holds a taken place for the length of a scope and returns it in the destructor, also when an
    // exception leaves the scope. After discard it returns a null place, so the number of places
    // is kept, and answers must not be called any more.
    class Lease {
    public:
        Lease(AtlasPool& pool, std::unique_ptr<AtlasAnswers> answers)
            : m_pool(pool), m_answers(std::move(answers)) {}
        ~Lease() { m_pool.giveBack(std::move(m_answers)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        AtlasAnswers& answers() { return *m_answers; }
        // The connection broke: the next request opens a new one in its place.
        void discard() { m_answers.reset(); }

    private:
        AtlasPool& m_pool;
        std::unique_ptr<AtlasAnswers> m_answers;
    };

    // A free connection (opened now when its place is empty), or nothing when none frees in time. Throws
    // the DbError of a connection that cannot be opened.
    // A connection that keeps the list asked for is taken first: the next page of a long search is then
    // read where it was counted.
    std::optional<std::unique_ptr<AtlasAnswers>> take(std::chrono::milliseconds wait,
                                                      const std::optional<ListAsk>& list = std::nullopt) {
        // An empty result means that no place came free in time. That differs from a null entry in
        // m_free, which is a free place whose connection still has to be opened.
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [&] { return !m_free.empty(); }))
            return std::nullopt;
        // Empty places stand in front and open connections behind them, so the last entry is an
        // open connection whenever one is free.
        auto chosen = m_free.end() - 1;
        if (list) {
            // The null test is needed because empty places are in the list too. keeps runs on
            // connections nobody has taken, and the lock held here stops them from being taken
            // meanwhile.
            const auto keeping = std::find_if(m_free.begin(), m_free.end(),
                                              [&](const auto& a) { return a && a->keeps(*list); });
            if (keeping != m_free.end())
                chosen = keeping;
        }
        std::unique_ptr<AtlasAnswers> answers = std::move(*chosen);
        m_free.erase(chosen);
        // Opening may take long, so it happens without the lock and other requests can still take
        // and return places. This place has already left m_free, so the limit on connections
        // holds.
        lock.unlock();
        if (!answers) {
            try {
                // The layer keeps closed connections for reuse in one table: opened one at a time.
                const std::lock_guard opening(m_opening);
                answers =
                    std::make_unique<AtlasAnswers>(m_open(), m_limits.windowFrom, m_limits.searchWindowFrom);
            } catch (...) {
                // Without this a failed opening would lose its place for good, and after enough
                // failures take would find nothing even with the atlas back.
                giveBack(nullptr);
                throw;
            }
        }
        return answers;
    }

    // Opens every connection and reads a first page through each, so that the first clients do not pay
    // for a connection's start (on a server, a new session's first statements). A connection that does
    // not open now is opened by the first request that needs it.
    void warm() {
        // Goes over m_free without m_mutex, so it must be finished before a request can call take;
        // WebServer::run warms the pool before it starts the loop.
        for (auto& place : m_free) {
            try {
                const std::lock_guard opening(m_opening);
                if (!place)
                    place = std::make_unique<AtlasAnswers>(m_open(), m_limits.windowFrom,
                                                           m_limits.searchWindowFrom);
                // A default ListAsk is the whole list; one row from its start is enough to send
                // the first statements.
                place->list({}, 0, 1);
            } catch (const mapdb::DbError& e) {
                std::fprintf(stderr, "karvelo-web: %s\n", e.message().toUtf8().constData());
                // A connection that opened but failed to read is dropped as well. The place stays
                // in the list as an empty one, and the loop goes on with the next.
                place.reset();
            }
        }
        // Restores the order take relies on after some openings failed: A, empty, B becomes empty,
        // A, B.
        std::stable_partition(m_free.begin(), m_free.end(), [](const auto& a) { return !a; });
    }

    // Null is a valid argument and returns an empty place. The vector doesn't grow past the size
    // it was built with, so returning a place needs no new memory, which matters because Lease
    // calls this from its destructor.
    void giveBack(std::unique_ptr<AtlasAnswers> answers) {
        {
            const std::lock_guard lock(m_mutex);
            // Open connections stand last, so that they are taken before a place is opened anew.
            if (answers)
                m_free.push_back(std::move(answers));
            else
                m_free.insert(m_free.begin(), nullptr);
        }
        // One returned place can serve one waiter, so one is woken, after the lock is released so
        // that it can go on at once.
        m_ready.notify_one();
    }

private:
    AtlasOpener m_open;
    WebLimits m_limits;
    // Guards m_free once requests are running. m_opening is a lock of its own, so that a slow
    // opening doesn't stop others from taking or returning places.
    std::mutex m_mutex;
    std::mutex m_opening;
    std::condition_variable m_ready;
    std::vector<std::unique_ptr<AtlasAnswers>> m_free; // empty places stand for connections not open
};

// A refusal with its status and its Turkish reason.
struct Refusal {
    int status;
    QString message;
};

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Bytes that aren't valid UTF-8 become replacement characters; the text is not refused for them
// here.
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool isApi(const httplib::Request& req) {
    // rfind from position 0 tests the beginning alone: "/api/atlas" matches, "/x/api/" doesn't,
    // and neither does "/api" without its last slash.
    return req.path.rfind("/api/", 0) == 0;
}

// Requests under /api/ get the reason as JSON under "hata", others as a line of plain text.
// no-store keeps a passing refusal, such as a 503, from being shown again out of a cache.
void sendRefusal(const httplib::Request& req, httplib::Response& res, const Refusal& r) {
    res.status = r.status;
    if (isApi(req))
        res.set_content(QJsonDocument(QJsonObject{{QStringLiteral("hata"), r.message}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
                        "application/json; charset=utf-8");
    else
        res.set_content(utf8(r.message + u'\n'), "text/plain; charset=utf-8");
    res.set_header("Cache-Control", "no-store");
}

QString messageFor(int status) {
    switch (status) {
    case 400:
        return QStringLiteral("İstek anlaşılamadı.");
    case 404:
        return QStringLiteral("Bu adreste bir sayfa yok.");
    case 405:
        return QStringLiteral("Bu atlas yalnız okunur: bu adres yalnız okuma isteği (GET) kabul eder.");
    case 408:
        return QStringLiteral("İstek zamanında gelmedi; bağlantı kapatıldı.");
    case 413:
        return QStringLiteral("İstek çok büyük.");
    case 414:
        return QStringLiteral("İstenen adres çok uzun.");
    case 416:
        return QStringLiteral("İstenen bölüm yok.");
    case 429:
        return QStringLiteral("Bu adresten aynı anda çok fazla bağlantı var; biraz sonra yeniden deneyin.");
    case 431:
        return QStringLiteral("İsteğin başlıkları çok uzun.");
    case 503:
        return QStringLiteral("Atlas şu anda yanıt veremiyor; biraz sonra yeniden deneyin.");
    default:
        return QStringLiteral("Sunucuda bir sorun çıktı.");
    }
}

// A whole number from a query or a path, within bounds; nothing for anything else.
std::optional<std::int64_t> wholeNumber(const std::string& text, std::int64_t low, std::int64_t high) {
    // 19 characters are enough for 9223372036854775807. A longer text is refused before it is
    // converted, and a 19-digit number above that value makes toLongLong report failure.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    bool ok = false;
    const qlonglong n = QString::fromLatin1(text.data(), qsizetype(text.size())).toLongLong(&ok, 10);
    if (!ok || n < low || n > high)
        return std::nullopt;
    // Digits only, with an optional minus: no plus sign, no blanks.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[i] == '-')))
            return std::nullopt;
    return n;
}

// The key stays in the answer with null as its value when a place has no coordinate.
QJsonValue optionalInt(const std::optional<std::int32_t>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject placeJson(const PlaceAnswer& p) {
    return {{QStringLiteral("no"), p.number},
            {QStringLiteral("ad"), p.name},
            {QStringLiteral("pafta"), p.sheet},
            {QStringLiteral("x"), optionalInt(p.x)},
            {QStringLiteral("y"), optionalInt(p.y)}};
}

// The tag depends on the bytes alone, so it stays the same across restarts and connections. Half
// of the hash's 64 hex digits are used, inside the quotes HTTP requires.
std::string etagOf(const QByteArray& bytes) {
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32).toStdString() +
           '"';
}

bool matchesEtag(const httplib::Request& req, const std::string& etag) {
    const std::string asked = req.get_header_value("If-None-Match");
    // Searching for the quoted tag inside the header also covers a list of several tags and the
    // weak form W/"...", without taking the header apart.
    return !asked.empty() && (asked == "*" || asked.find(etag) != std::string::npos);
}

// What the page's own files are: fixed names, from the program's resources. No request reaches a file.
struct Asset {
    const char* resource;
    const char* type;
};
// The static route looks its path up here exactly, so a new file needs an entry as well as its
// resource, and a name of lower-case letters with one dot to pass the route's pattern. The map is
// built once, on first use.
const std::map<std::string, Asset>& assets() {
    static const std::map<std::string, Asset> all{
        {"/static/karvelo.js", {":/web/karvelo.js", "text/javascript; charset=utf-8"}},
        {"/static/karvelo.css", {":/web/karvelo.css", "text/css; charset=utf-8"}},
        {"/static/simge.png", {":/web/simge.png", "image/png"}},
    };
    return all;
}

// A resource that can't be opened gives an empty array and no error.
QByteArray resource(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The library's server with the desk's routes, the atlas pool and a count of connections per
// client address. Handlers run on several worker threads at once, so what they share is limited to
// the pool and the client counts, which have their own locks, and to data that doesn't change
// after construction.
class WebServer::Http final : public httplib::Server {
public:
    void warm() { m_pool.warm(); }
    // The library listens with a backlog of 5: fifty browsers connecting at once would have their
    // connections dropped and tried again a second later. Listening again on the socket widens it.
    void widenBacklog() { ::listen(svr_sock_, 256); }
    // The library's stop, but also before its loop runs (while the connections are warmed): the loop
    // then ends as it begins, where the library's own stop would do nothing and the loop would run on.
    void stopListening() {
        // The exchange hands the descriptor to one caller. A second stop, such as the one in
        // WebServer's destructor after a signal, finds INVALID_SOCKET and doesn't close a number
        // that may belong to another socket by then.
        const int sock = svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
        }
    }

    Http(AtlasOpener open, WebLimits limits) : m_limits(limits), m_pool(std::move(open), limits) {
        // A worker stays with its connection until that ends, so the number of workers is also the
        // number of connections served at once; further ones wait in the queue.
        new_task_queue = [workers = m_limits.workers] { return new httplib::ThreadPool(size_t(workers)); };
        set_payload_max_length(1024);
        // The library uses this count and the timeout below for the Keep-Alive header it writes.
        // The limits themselves are applied by the loop in process_and_close_socket.
        set_keep_alive_max_count(size_t(m_limits.requestsPerConnection));
        set_keep_alive_timeout(m_limits.keepAlive.count());
        httplib::Headers headers;
        for (const auto& h : securityHeaders)
            headers.emplace(h[0], h[1]);
        set_default_headers(headers);
        set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return preRoute(req, res) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
        });
        // The library calls this for statuses from 400 up. A read that GuardedStream cut off looks
        // to it like a malformed request, so the flags supply the real status first.
        set_error_handler(HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (t_overBudget)
                res.status = 431;
            else if (t_tooSlow)
                res.status = 408;
            // Part of the cut-off request may still be on its way and would be read as the start
            // of the next one, so the connection can't be used further.
            if (t_overBudget || t_tooSlow)
                t_closeAfter = true;
            // Refusals written by the handlers already have a body and keep their own wording;
            // statuses the library set itself get theirs here.
            if (res.body.empty())
                sendRefusal(req, res, {res.status, messageFor(res.status)});
            return HandlerResponse::Handled;
        }));
        // For exceptions other than DbError, which answerJson turns into a 503 itself. The client
        // gets the general message and nothing of the exception's text.
        set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            sendRefusal(req, res, {500, messageFor(500)});
        });
        routes();
    }

private:
    // Served in place of the library's own loop over a connection's requests: the same loop, with a
    // limit on each client address's connections and the guarded stream. HTTP itself stays the library's.
    bool process_and_close_socket(socket_t sock) override {
        sockaddr_storage peer{};
        socklen_t n = sizeof peer;
        // Connections whose peer can't be determined are counted together under the empty address.
        const std::string address = ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &n) == 0
                                        ? addressOf(peer)
                                        : std::string();
        bool ret = false;
        // The head and the body of an answer go in two writes: without this the second waits for the
        // client's delayed acknowledgement of the first.
        const int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        GuardedStream stream(sock, m_limits);
        // Worker threads go on to other connections, so a value left by the previous one must not
        // end this one early.
        t_closeAfter = false;
        if (!admit(address)) {
            // Answered at once, and the client gets a short time only to send what it asks.
            t_refused = true;
            // The refusal is sent through the normal request path: preRoute sees t_refused and
            // writes the 429. admit didn't count this connection, so leave isn't called for it.
            stream.startRequest(std::chrono::milliseconds(2000));
            bool closed = false;
            ret = process_request(stream, true, closed, nullptr);
            t_refused = false;
        } else {
            int left = m_limits.requestsPerConnection;
            // The server's socket is tested before another request is awaited: after stopListening
            // a running request still finishes, and then the connection ends.
            while (svr_sock_ != INVALID_SOCKET && left > 0 && stream.waitForRequest(m_limits.keepAlive)) {
                stream.startRequest(m_limits.requestTime);
                bool closed = false;
                // On the last permitted request the library is told to close, so its answer
                // announces that. With a limit of 3, left is 3, 2 and 1, and the third request is
                // the last.
                ret = process_request(stream, left == 1, closed, nullptr);
                if (!ret || closed || t_closeAfter)
                    break;
                --left;
            }
            // Takes back the count made by admit. The early ends of the loop use break, not
            // return, so that they come through here.
            leave(address);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ret;
    }

    bool admit(const std::string& address) {
        const std::lock_guard lock(m_clientsMutex);
        // An address not seen before starts at 0. Test and increment share one lock, so two
        // connections arriving together can't both take the last place: with a limit of 16 the
        // sixteenth finds 15 and enters, the seventeenth finds 16 and is refused.
        int& open = m_clients[address];
        if (open >= m_limits.perAddress)
            return false;
        ++open;
        return true;
    }

    void leave(const std::string& address) {
        const std::lock_guard lock(m_clientsMutex);
        const auto it = m_clients.find(address);
        // Entries are removed at zero, so the map doesn't grow with addresses that have no
        // connection left.
        if (it != m_clients.end() && --it->second <= 0)
            m_clients.erase(it);
    }

    // Runs before a route is chosen and before a body is read; true means that the answer is
    // already written. The address limit comes first because it holds whatever the request asks.
    bool preRoute(const httplib::Request& req, httplib::Response& res) {
        if (t_refused) {
            t_closeAfter = true;
            res.set_header("Retry-After", "5");
            res.set_header("Connection", "close");
            sendRefusal(req, res, {429, messageFor(429)});
            return true;
        }
        // This is the target as sent, with its query and still percent-encoded, so an encoded
        // letter counts with all its characters.
        if (req.target.size() > maxTargetLength) {
            sendRefusal(req, res, {414, messageFor(414)});
            return true;
        }
        // HEAD passes because the library serves it through the GET routes and leaves out the
        // body.
        if (req.method != "GET" && req.method != "HEAD") {
            // Whatever it carries is not read: the connection ends with the answer.
            t_closeAfter = true;
            res.set_header("Allow", "GET, HEAD");
            res.set_header("Connection", "close");
            sendRefusal(req, res, {405, messageFor(405)});
            return true;
        }
        return false;
    }

    using Answer = std::function<std::optional<Refusal>(AtlasAnswers&, QJsonObject&)>;

    // Runs one answer on a free atlas connection and sends it as JSON.
    void answerJson(const httplib::Request& req, httplib::Response& res, const Answer& answer,
                    const std::optional<ListAsk>& list = std::nullopt) {
        // The callback fills this, and it is sent only at the end, after the checks for errors and
        // refusals; a half-filled body doesn't reach the client.
        QJsonObject body;
        std::optional<Refusal> refused;
        try {
            // The list is passed on so that the pool can prefer a connection that already has it
            // open.
            std::optional<std::unique_ptr<AtlasAnswers>> taken = m_pool.take(m_limits.waitForAtlas, list);
            if (!taken) {
                res.set_header("Retry-After", "2");
                sendRefusal(req, res,
                            {503, QStringLiteral("Sunucu şu anda çok meşgul; biraz sonra yeniden deneyin.")});
                return;
            }
            // The lease takes over the place at once, so that it goes back on the ways out from
            // here. It ends before the outer catch runs, and no place is held while the error is
            // written.
            AtlasPool::Lease lease(m_pool, std::move(*taken));
            try {
                refused = answer(lease.answers(), body);
            } catch (const mapdb::DbError& e) {
                // Only a broken connection is thrown away. After other errors it goes back with
                // the lists it keeps.
                if (e.failure() == mapdb::DbFailure::Lost || e.failure() == mapdb::DbFailure::Unreachable)
                    lease.discard();
                // Thrown on so that errors from a statement and from opening a connection in take
                // end in the same 503 below.
                throw;
            }
        } catch (const mapdb::DbError& e) {
            // The message names the file or the server, never a password; the client hears less.
            std::fprintf(stderr, "karvelo-web: %s\n", e.message().toUtf8().constData());
            res.set_header("Retry-After", "5");
            sendRefusal(req, res, {503, messageFor(503)});
            return;
        }
        if (refused) {
            sendRefusal(req, res, *refused);
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
    }

    void sendPage(const httplib::Request& req, httplib::Response& res) {
        // Read and hashed once, on the first request, and shared by the threads afterwards. "/",
        // "/yer/N" and "/pafta/N" get this same page; whether N exists isn't checked here.
        static const QByteArray page = resource(":/web/index.html");
        static const std::string etag = etagOf(page);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("ETag", etag);
        if (matchesEtag(req, etag)) {
            res.status = 304;
            return;
        }
        res.set_content(page.toStdString(), "text/html; charset=utf-8");
    }

    void sendPicture(const httplib::Request& req, httplib::Response& res, std::int64_t sheet, bool tile) {
        std::optional<QByteArray> bytes;
        // answerJson is used for its handling of the pool and of errors; the bytes leave through
        // the captured variable. The connection is back in the pool when it returns, so decoding a
        // large picture doesn't keep one occupied.
        answerJson(req, res, [&](AtlasAnswers& a, QJsonObject&) -> std::optional<Refusal> {
            bytes = a.picture(sheet, tile);
            if (!bytes)
                return Refusal{404, QStringLiteral("%1 numaralı pafta atlasta yok.").arg(sheet)};
            return std::nullopt;
        });
        // A 503 leaves bytes empty and a 404 has its message written already; both stay as they
        // are.
        if (!bytes || res.status >= 400)
            return;
        res.body.clear();
        // The empty JSON answer is cleared away here. set_header adds a header beside an existing
        // one, so without the erase the answer would carry two Cache-Control lines.
        res.headers.erase("Cache-Control");
        // Shown as the desk shows it: a picture the reader knows, within the desk's limit on its size.
        QBuffer buffer(&*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        // Taken from the picture's header without decoding it. Formats that don't tell their size
        // give an invalid one and go the decoding way below.
        const QSize declared = reader.size();
        static const std::map<QByteArray, const char*> native{
            {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"gif", "image/gif"}, {"bmp", "image/bmp"}};
        const qint64 limit = tile ? mapdb::fittedPixelLimit : mapdb::ownSizePixelLimit;
        const auto type = native.find(format);
        QByteArray shown = *bytes;
        std::string contentType;
        // A picture of a listed format within the limit is sent byte for byte as stored. The
        // product is computed in 64 bits, since 50000 by 50000 is 2,500,000,000 and doesn't fit in
        // an int.
        if (type != native.end() && declared.isValid() &&
            qint64(declared.width()) * declared.height() <= limit) {
            contentType = type->second;
        } else {
            // Other formats, larger pictures and those of unknown size are decoded here and sent
            // as PNG. A tile passes a target of 193 by 181, the full picture an empty size.
            const mapdb::DecodedPicture decoded =
                mapdb::decodeStoredPicture(*bytes, tile ? QSize(193, 181) : QSize());
            if (decoded.image.isNull()) {
                sendRefusal(req, res,
                            {422, QStringLiteral("Paftanın resmi gösterilemedi: %1.")
                                      .arg(mapdb::pictureFaultReason(decoded))});
                return;
            }
            shown.clear();
            QBuffer out(&shown);
            out.open(QIODevice::WriteOnly);
            decoded.image.save(&out, "PNG");
            contentType = "image/png";
        }
        // Made from the bytes that would be sent, so a converted picture is tagged by its PNG. The
        // picture is therefore read and converted even when the answer is a 304, which saves only
        // the transfer.
        const std::string etag = etagOf(shown);
        res.set_header("ETag", etag);
        // For an hour a browser may show its copy without asking, so a picture changed in the
        // atlas can appear that much later.
        res.set_header("Cache-Control", "public, max-age=3600");
        if (matchesEtag(req, etag)) {
            res.status = 304;
            return;
        }
        res.status = 200;
        res.set_content(std::string(shown.constData(), size_t(shown.size())), contentType.c_str());
    }

    // A missing parameter and an empty one look the same here; callers for which that matters ask
    // has_param first.
    static std::string param(const httplib::Request& req, const char* name) {
        return req.has_param(name) ? req.get_param_value(name) : std::string();
    }

    // The rows asked for: ilk (the first, from 0) and adet (how many); refused when out of bounds.
    static std::optional<Refusal> pageOf(const httplib::Request& req, std::int64_t& first, int& n) {
        // Set before the checks, so a request without parameters gets the first 64 rows. adet=0 is
        // allowed and asks for the counts and label alone.
        first = 0;
        n = 64;
        if (req.has_param("ilk")) {
            const auto f = wholeNumber(param(req, "ilk"), 0, 1'000'000'000);
            if (!f)
                return Refusal{400, QStringLiteral("\"ilk\" 0 ile 1000000000 arasında bir sayı olmalı.")};
            first = *f;
        }
        if (req.has_param("adet")) {
            const auto a = wholeNumber(param(req, "adet"), 0, maxPageRows);
            if (!a)
                return Refusal{
                    400, QStringLiteral("\"adet\" 0 ile %1 arasında bir sayı olmalı.").arg(maxPageRows)};
            n = int(*a);
        }
        return std::nullopt;
    }

    static void listJson(const ListPage& page, QJsonObject& body) {
        QJsonArray rows;
        for (const ListRow& r : page.rows) {
            QJsonObject row{{QStringLiteral("ad"), r.name}, {QStringLiteral("pafta"), r.sheet}};
            // The key is left out for a place without a neighbourhood, so a reader of the JSON
            // must not expect it in each row.
            if (!r.neighbourhood.isEmpty())
                row.insert(QStringLiteral("mahalle"), r.neighbourhood);
            rows.push_back(row);
        }
        // A null "etiket" means that the label is to be left as it is, which differs from an empty
        // text that would clear it.
        body = {
            {QStringLiteral("sayi"), qint64(page.count)},
            {QStringLiteral("tamam"), page.complete},
            {QStringLiteral("etiket"), page.label ? QJsonValue(*page.label) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("benzer"), page.similar},
            {QStringLiteral("ilk"), qint64(page.first)},
            {QStringLiteral("yerler"), rows}};
    }

    void answerList(const httplib::Request& req, httplib::Response& res, const ListAsk& ask) {
        std::int64_t first = 0;
        int n = 0;
        // Bad bounds are refused before a connection is taken from the pool.
        if (const auto refused = pageOf(req, first, n))
            return sendRefusal(req, res, *refused);
        answerJson(
            req, res,
            [&](AtlasAnswers& a, QJsonObject& body) -> std::optional<Refusal> {
                // The lambda may hold references to these locals because answerJson runs it before
                // returning. ask also goes to answerJson separately, for the choice of the
                // connection.
                listJson(a.list(ask, first, n), body);
                return std::nullopt;
            },
            ask);
    }

    void routes() {
        Get("/", [this](const httplib::Request& req, httplib::Response& res) { sendPage(req, res); });
        // The library matches a pattern against the whole path. 18 digits fit in 64 bits whatever
        // they are, so the same limit on /api/yer/ rules out overflow.
        Get(R"(/yer/\d{1,18})",
            [this](const httplib::Request& req, httplib::Response& res) { sendPage(req, res); });
        Get(R"(/pafta/-?\d{1,9})",
            [this](const httplib::Request& req, httplib::Response& res) { sendPage(req, res); });
        // The pattern admits no slash after /static/ and no second dot; the table then decides,
        // and a name it doesn't hold gets a 404.
        Get(R"(/static/[a-z]+\.[a-z]+)", [](const httplib::Request& req, httplib::Response& res) {
            const auto it = assets().find(req.path);
            if (it == assets().end()) {
                sendRefusal(req, res, {404, messageFor(404)});
                return;
            }
            const QByteArray bytes = resource(it->second.resource);
            const std::string etag = etagOf(bytes);
            res.set_header("ETag", etag);
            res.set_header("Cache-Control", "no-cache");
            if (matchesEtag(req, etag)) {
                res.status = 304;
                return;
            }
            res.set_content(bytes.toStdString(), it->second.type);
        });
        Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/static/simge.png", 301);
        });

        Get("/api/atlas", [this](const httplib::Request& req, httplib::Response& res) {
            answerJson(req, res, [](AtlasAnswers& a, QJsonObject& body) -> std::optional<Refusal> {
                QJsonArray letters;
                for (const QString& l : AtlasAnswers::letters())
                    letters.push_back(l);
                // Only the city needs the atlas connection; the letters and the header come from
                // static functions.
                const QString city = a.city();
                body = {{QStringLiteral("sehir"), city},
                        {QStringLiteral("baslik"), AtlasAnswers::printedHeader(city)},
                        {QStringLiteral("harfler"), letters},
                        {QStringLiteral("genel"), 1500},
                        {QStringLiteral("enUzunArama"), maxSearchLength}};
                return std::nullopt;
            });
        });

        Get("/api/liste", [this](const httplib::Request& req, httplib::Response& res) {
            // Without parameters this stays a request for the whole list. When both are given,
            // harf is used and pafta is ignored.
            ListAsk ask;
            if (req.has_param("harf")) {
                ask.kind = ListAsk::Kind::Letter;
                ask.text = fromUtf8(param(req, "harf"));
                // The text must equal a button's caption exactly; "*" is accepted beside them and
                // turned into the whole list.
                const auto& letters = AtlasAnswers::letters();
                if (ask.text == QStringLiteral("*"))
                    ask.kind = ListAsk::Kind::All;
                else if (std::find(letters.begin(), letters.end(), ask.text) == letters.end())
                    return sendRefusal(req, res, {400, QStringLiteral("Böyle bir harf düğmesi yok.")});
            } else if (req.has_param("pafta")) {
                // Nine digits with an optional minus, the same range the patterns of the sheet
                // addresses allow.
                const auto sheet = wholeNumber(param(req, "pafta"), -999'999'999, 999'999'999);
                if (!sheet)
                    return sendRefusal(req, res,
                                       {400, QStringLiteral("Pafta numarası bir tam sayı olmalı.")});
                ask.kind = ListAsk::Kind::Sheet;
                ask.sheet = *sheet;
            }
            answerList(req, res, ask);
        });

        Get("/api/ara", [this](const httplib::Request& req, httplib::Response& res) {
            const QString text = fromUtf8(param(req, "metin"));
            // The length is counted in UTF-16 units after decoding: "ş" counts as one although it
            // took two bytes in the request.
            if (text.size() > maxSearchLength)
                return sendRefusal(
                    req, res,
                    {414, QStringLiteral("Arama metni en çok %1 karakter olabilir.").arg(maxSearchLength)});
            if (text.isEmpty())
                return sendRefusal(req, res, {400, QStringLiteral("Arama metni boş.")});
            answerList(req, res, {ListAsk::Kind::Search, text, 0});
        });

        Get(R"(/api/pafta/(-?\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
            answerJson(req, res, [&](AtlasAnswers& a, QJsonObject& body) -> std::optional<Refusal> {
                // The pattern lets through one to nine digits with an optional minus, so stoll
                // finds a number and can't overflow.
                const std::int64_t number = std::stoll(req.matches[1].str());
                const std::optional<SheetAnswer> sheet = a.sheet(number);
                if (!sheet)
                    return Refusal{404, QStringLiteral("%1 numaralı pafta atlasta yok.").arg(number)};
                // The indexes follow the order of SheetAnswer::neighbours; a change there must be
                // repeated here, or the arrows lead to the wrong sheets.
                body = {{QStringLiteral("pafta"), sheet->number},
                        {QStringLiteral("yukari"), qint64(sheet->neighbours[0])},
                        {QStringLiteral("sola"), qint64(sheet->neighbours[1])},
                        {QStringLiteral("saga"), qint64(sheet->neighbours[2])},
                        {QStringLiteral("asagi"), qint64(sheet->neighbours[3])},
                        {QStringLiteral("mozaik"), sheet->mosaic}};
                return std::nullopt;
            });
        });

        Get(R"(/api/mozaik/(-?\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
            answerJson(req, res, [&](AtlasAnswers& a, QJsonObject& body) -> std::optional<Refusal> {
                const std::int64_t number = std::stoll(req.matches[1].str());
                const auto tiles = a.mosaic(number);
                if (!tiles)
                    return Refusal{404, QStringLiteral("%1 numaralı paftanın mozaiği yok.").arg(number)};
                // All nine entries are sent, zeros included, since the position in the array tells
                // where a tile belongs.
                QJsonArray numbers;
                for (const std::int64_t t : *tiles)
                    numbers.push_back(qint64(t));
                body = {{QStringLiteral("pafta"), qint64(number)}, {QStringLiteral("paftalar"), numbers}};
                return std::nullopt;
            });
        });

        Get(R"(/api/yer/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
            answerJson(req, res, [&](AtlasAnswers& a, QJsonObject& body) -> std::optional<Refusal> {
                const auto number =
                    wholeNumber(req.matches[1].str(), 0, std::numeric_limits<std::int64_t>::max());
                const std::optional<PlaceAnswer> place = number ? a.placeByNumber(*number) : std::nullopt;
                if (!place)
                    return Refusal{404, QStringLiteral("Bu numarada bir yer yok.")};
                body = placeJson(*place);
                return std::nullopt;
            });
        });

        Get("/api/yer", [this](const httplib::Request& req, httplib::Response& res) {
            answerJson(req, res, [&](AtlasAnswers& a, QJsonObject& body) -> std::optional<Refusal> {
                // The bounds are those of the 32-bit sheet number, so the cast below keeps the
                // value. A missing parameter arrives as empty text and is refused together with a
                // malformed one.
                const auto sheet = wholeNumber(param(req, "pafta"), std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max());
                const QString name = fromUtf8(param(req, "ad"));
                if (!sheet || name.isEmpty())
                    return Refusal{400,
                                   QStringLiteral("Yer, paftası (\"pafta\") ve adıyla (\"ad\") sorulur.")};
                if (name.size() > maxNameLength)
                    return Refusal{414,
                                   QStringLiteral("Yer adı en çok %1 karakter olabilir.").arg(maxNameLength)};
                const std::optional<PlaceAnswer> place = a.placeOnSheet(std::int32_t(*sheet), name);
                if (!place)
                    return Refusal{404, QStringLiteral("Bu paftada bu adda bir yer yok.")};
                body = placeJson(*place);
                return std::nullopt;
            });
        });

        Get(R"(/resim/(-?\d{1,9})(/kucuk)?)", [this](const httplib::Request& req, httplib::Response& res) {
            // The second group is optional and its presence chooses the tile: "/resim/12/kucuk"
            // asks for the tile picture of sheet 12, "/resim/12" for the full one.
            sendPicture(req, res, std::stoll(req.matches[1].str()), req.matches[2].matched);
        });

        // No route writes: every other method is refused before its body is read (preRoute).
    }

    // The streams of running connections refer to this member, so it must not be replaced while
    // the server runs.
    WebLimits m_limits;
    AtlasPool m_pool;
    // Guards m_clients, which admit and leave change from different worker threads.
    std::mutex m_clientsMutex;
    std::map<std::string, int> m_clients;
};

WebServer::WebServer(AtlasOpener open, WebLimits limits)
    : m_http(std::make_unique<Http>(std::move(open), limits)) {}

WebServer::~WebServer() {
    // Closes the listening socket when the server was bound but run was not reached; after an
    // earlier stop this does nothing.
    stop();
}

int WebServer::bind(const std::string& address, int port) {
    // For port 0 the system chooses and its choice is returned; otherwise the result is the port
    // asked for, or -1 on failure.
    const int bound =
        port == 0 ? m_http->bind_to_any_port(address) : (m_http->bind_to_port(address, port) ? port : -1);
    if (bound > 0)
        m_http->widenBacklog();
    return bound;
}

bool WebServer::run() {
    // The socket is already listening after bind, so browsers that connect during the warming wait
    // in the backlog and are served when the loop begins.
    m_http->warm();
    return m_http->listen_after_bind();
}

void WebServer::stop() {
    m_http->stopListening();
}

} // namespace karvelo::web
