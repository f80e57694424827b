#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace karvelo::mapdb {
class Database;
}

namespace karvelo::web {

// How the web desk holds out against slow, greedy or hostile clients.
struct WebLimits {
    int workers = 64;          // connections served at once (one thread each)
    int atlasConnections = 16; // connections to the atlas shared by them (one request at a time each)
    int perAddress = 16;       // connections one client address may hold at once
    std::size_t requestBytes = 16 * 1024;           // a request's line and headers together
    std::chrono::milliseconds requestTime{10'000};  // for the whole request to arrive
    std::chrono::milliseconds responseTime{30'000}; // for the whole answer to be taken
    std::chrono::milliseconds waitForAtlas{5'000};  // for a free atlas connection
    std::chrono::seconds keepAlive{5};              // an idle connection kept open
    int requestsPerConnection = 100;
    // Lists from this many places on are read a page at a time. A letter's or a sheet's list below it is
    // read whole: fewer than the desk's 20,000, since a web page shows a page of it, not all of it. A
    // search is read whole where the engine's count bounds it below searchWindowFrom, for the same
    // reason below the desk's bound: a search of a few thousand names read whole takes a server a third
    // of a second, where its window opens within its opening's 50 ms and the page asks for the rest of
    // its count. Below the bound a search is few enough names that reading them costs less than a window
    // that counts many stretches of the order before its first page.
    std::int64_t windowFrom = 2000;
    std::int64_t searchWindowFrom = 2000;
};

// Opens one more connection to the atlas, for reading only.
using AtlasOpener = std::function<std::unique_ptr<mapdb::Database>()>;

// The longest search text, and the longest name a place look-up takes, in characters.
inline constexpr int maxSearchLength = 1000;
inline constexpr int maxNameLength = 1000;
// The longest request target (path and query), in bytes; the most entries one list page gives.
inline constexpr std::size_t maxTargetLength = 2048;
inline constexpr int maxPageRows = 200;

// The web desk: one page and its JSON answers over the atlas, read-only. Every route answers GET (and
// HEAD); no route changes anything.
class WebServer {
public:
    explicit WebServer(AtlasOpener open, WebLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds to the address and port (0: a free port); the port bound, or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(); false when it could not.
    bool run();
    void stop();

private:
    class Http;
    std::unique_ptr<Http> m_http;
};

} // namespace karvelo::web
