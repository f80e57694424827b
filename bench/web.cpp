/*
 * Measures a web server under the load of many simulated browsers. It prepares a sample atlas, as
 * a file or as a copy on a PostgreSQL server, serves it from a thread of this process, and first
 * asks that server for the names, sheets and letters to use. Client threads then send a random mix
 * of searches, list pages and sheets, with pauses, until a common deadline. Each gathers its own
 * timings and merges them once under a mutex; after all have ended the server is stopped and the
 * percentiles are printed.
 */
#include "web.h"

#include "deskscommand.h"
#include "server.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/server/pgengine.h"
#include "web/webserver.h"

#include <httplib.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

namespace karvelo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The last entry is the number of kinds: it sizes the arrays and bounds the loops. The others
// index kindNames, so a new kind goes before it, with its name at the same position.
enum Kind { Search, ListPage, Sheet, kinds };
const char* const kindNames[] = {"search", "list", "sheet"};

// Name and sheet come from one list entry, so a request for a place asks for a pair the atlas has.
struct Known {
    QString name;
    int sheet;
};

// The status is 0 when no answer came at all, such as after a timeout. Any answer but 200, or a
// body that isn't a JSON object, gives an empty object, whose lookups yield empty values and
// zeros; the sampling relies on that instead of checking each call.
QJsonObject getJson(httplib::Client& c, const std::string& target, int* status = nullptr) {
    const httplib::Result r = c.Get(target.c_str());
    if (status)
        *status = r ? r->status : 0;
    return r && r->status == 200 ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object()
                                 : QJsonObject();
}

// Blanks, & and non-ASCII letters would break the query string: "a b&c" becomes "a%20b%26c", and
// other letters become their UTF-8 bytes.
std::string encoded(const QString& s) {
    return QUrl::toPercentEncoding(s).toStdString();
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t rank = size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

// Returns 2 for bad arguments and 1 when the atlas or the server can't be set up. Failed asks
// don't change the 0 of a finished run; they are counted in the errors column.
int webCommand(const QStringList& args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    int clients = 50;
    int places = 1000000;
    double seconds = 30;
    int thinkMs = 250;
    QString folder = defaultWorkFolder();
    QString server;
    // Looks at pairs, so an option that stands last without a value is passed over. Unknown words
    // are skipped one at a time.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        bool ok = true;
        const QString& v = args[i + 1];
        if (args[i] == QStringLiteral("--clients"))
            clients = v.toInt(&ok);
        else if (args[i] == QStringLiteral("--places"))
            places = v.toInt(&ok);
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = v.toDouble(&ok);
        else if (args[i] == QStringLiteral("--think-ms"))
            thinkMs = v.toInt(&ok);
        else if (args[i] == QStringLiteral("--folder"))
            folder = v;
        else if (args[i] == QStringLiteral("--server"))
            server = v;
        else
            continue;
        // Steps over the value so that it isn't taken for an option. After this the option itself
        // is args[i - 1], as the message below uses it.
        ++i;
        if (!ok) {
            err << "Geçersiz bir sayı: " << args[i - 1] << ' ' << v << '\n';
            return 2;
        }
    }
    if (clients < 1 || clients > 500 || places < 1 || seconds <= 0 || thinkMs < 0) {
        err << "İstemci sayısı 1 ile 500 arası, yer sayısı, süre ve düşünme süresi artı bir sayı olmalı.\n";
        return 2;
    }

    const QString password = mapdb::PasswordSetting::read();
    // The number of places names the folder, keeping samples of different sizes apart. The file is
    // needed with --server too, since the server's copy is filled from it.
    const QString file = sampleAtlasFile(QDir(folder).filePath(QString::number(places)), places);
    if (file.isEmpty()) {
        err << "Örnek atlas yazılamadı.\n";
        return 1;
    }
    web::AtlasOpener open;
    QString shown = file;
    if (!server.isEmpty()) {
        // The same database the scenarios measure on: the web desk only reads it.
        const QString name = QStringLiteral("karvelo_bench_%1").arg(places);
        if (!ensureServerAtlas(server, name, password, copyFromFile(file, password))) {
            err << "Sunucudaki atlas kurulamadı.\n";
            return 1;
        }
        const QString conninfo = withDatabase(server, name);
        try {
            shown = mapdb::PgEngine::describe(conninfo);
        } catch (const mapdb::DbError& e) {
            err << e.message() << '\n';
            return 1;
        }
        // Captured by value: conninfo here, and connect in the other branch, end with their
        // blocks, before the web server gets the opener.
        open = [conninfo] { return mapdb::Database::OpenServer(conninfo, QString(), true); };
    } else {
        const QString connect = mapdb::PasswordSetting::connectString(password);
        open = [file, connect] { return mapdb::Database::OpenDatabase(file, false, true, connect); };
    }

    // The web desk as karvelo-web runs it, but that all clients come from one address here.
    web::WebLimits limits;
    // Room above the number of clients, so that the limits don't become what is measured: 50
    // clients give at least 66 workers and 58 for their one address. A larger default for workers
    // is kept.
    limits.workers = std::max(limits.workers, clients + 16);
    limits.perAddress = clients + 8;
    web::WebServer webServer(open, limits);
    // Port 0 lets the system choose a free one, which bind returns. Binding before the thread
    // starts means a failure can return with nothing to join.
    const int port = webServer.bind("127.0.0.1", 0);
    if (port < 0) {
        err << "Web masası başlatılamadı.\n";
        return 1;
    }
    // From here on each way out must stop the server and join this thread; destroying a
    // std::thread that is still joinable ends the program.
    std::thread serving([&] { webServer.run(); });

    // What the clients ask about: names and sheets from pages of the whole list at random positions.
    std::vector<Known> sample;
    std::vector<QString> letters;
    std::int64_t total = 0;
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        const QJsonObject atlas = getJson(c, "/api/atlas");
        for (const QJsonValue l : atlas.value(QStringLiteral("harfler")).toArray())
            letters.push_back(l.toString());
        total = getJson(c, "/api/liste?harf=*&adet=0").value(QStringLiteral("sayi")).toInteger();
        // A fixed seed, so runs of one build on the same atlas draw the same positions. At most
        // 100 pages of 20 give 2000 entries, repeats included. The test of total keeps the upper
        // bound, total - 1, from falling below 0.
        std::mt19937_64 random(1);
        for (int i = 0; i < 100 && total > 0; ++i) {
            const std::int64_t at = std::uniform_int_distribution<std::int64_t>(0, total - 1)(random);
            const QJsonObject page = getJson(c, "/api/liste?harf=*&adet=20&ilk=" + std::to_string(at));
            for (const QJsonValue v : page.value(QStringLiteral("yerler")).toArray())
                sample.push_back({v.toObject().value(QStringLiteral("ad")).toString(),
                                  v.toObject().value(QStringLiteral("pafta")).toInt()});
        }
    }
    // Failed requests end here as well, as they left the lists empty. The clients draw from both
    // and need at least one entry in each.
    if (sample.empty() || letters.empty()) {
        err << "Web masası atlası okuyamadı.\n";
        webServer.stop();
        serving.join();
        return 1;
    }
    err << "İstemciler başlıyor: " << clients << " istemci, " << seconds << " s, " << places << " yer, "
        << shown << '\n';
    err.flush();

    std::array<std::vector<double>, kinds> ms;
    std::array<long, kinds> errors{};
    std::mutex merge;
    // One deadline for all, set before the first thread starts. An ask begun before it runs to its
    // end and is counted.
    const auto deadline = Clock::now() + std::chrono::milliseconds(qint64(seconds * 1000));
    std::vector<std::thread> threads;
    for (int index = 0; index < clients; ++index) {
        // The index is copied because the loop goes on changing it; the rest is used by reference,
        // which holds because the threads are joined before these variables end.
        threads.emplace_back([&, index] {
            // A seed per client, 1000003 for the first and 2000006 for the second, so the clients
            // don't all send the same asks.
            std::mt19937_64 random(1000003ULL * std::uint64_t(index + 1));
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            c.set_read_timeout(30, 0);
            std::array<std::vector<double>, kinds> own;
            std::array<long, kinds> failed{};
            // Returns a reference into the list, which must not be empty. The clients only read
            // sample and letters, so no lock is needed.
            const auto any = [&](auto& v) -> auto& {
                return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(random)];
            };
            // A browser's user does not click in step with forty-nine others.
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::uniform_int_distribution<int>(0, std::max(1, thinkMs))(random)));
            while (Clock::now() < deadline) {
                // Of 100 rolls, 0 to 39 search, 40 to 74 list and 75 to 99 open a sheet: 40, 35
                // and 25 per cent.
                const int roll = std::uniform_int_distribution<int>(0, 99)(random);
                const Kind kind = roll < 40 ? Search : roll < 75 ? ListPage : Sheet;
                const auto started = Clock::now();
                bool ok = true;
                int status = 0;
                if (kind == Search) {
                    // A word of a known name, or two neighbouring ones, as the desks' driver searches.
                    const QStringList words = any(sample).name.split(u' ', Qt::SkipEmptyParts);
                    const qsizetype first =
                        std::uniform_int_distribution<qsizetype>(0, words.size() - 1)(random);
                    const bool two = first + 1 < words.size() && std::bernoulli_distribution(0.5)(random);
                    const QString text = two ? words[first] + u' ' + words[first + 1] : words[first];
                    getJson(c, "/api/ara?adet=64&metin=" + encoded(text), &status);
                } else if (kind == ListPage) {
                    // A letter or every place, at a position a scroll has reached.
                    const bool all = std::bernoulli_distribution(0.3)(random);
                    const std::string list =
                        all ? "/api/liste?harf=*" : "/api/liste?harf=" + encoded(any(letters));
                    // The whole list is entered anywhere up to its last place, a single letter's
                    // list within positions 0 to 5000.
                    const std::int64_t at =
                        std::uniform_int_distribution<std::int64_t>(0, all ? total - 1 : 5000)(random);
                    getJson(c, list + "&adet=64&ilk=" + std::to_string(at), &status);
                } else {
                    // The sheet as the page opens it: the place, the sheet's answer and its picture.
                    const Known& k = any(sample);
                    getJson(c, "/api/yer?pafta=" + std::to_string(k.sheet) + "&ad=" + encoded(k.name),
                            &status);
                    // Three requests make one ask with one timing. Each overwrites the status, so
                    // ok gathers the first two, and the test after the branches adds the
                    // picture's. Statuses 200, 404, 200 count as one error.
                    ok = status == 200;
                    getJson(c, "/api/pafta/" + std::to_string(k.sheet), &status);
                    ok = ok && status == 200;
                    const httplib::Result picture = c.Get(("/resim/" + std::to_string(k.sheet)).c_str());
                    status = picture ? picture->status : 0;
                }
                ok = ok && status == 200;
                // The time is taken before the pause. Failed asks are timed too, so a timeout
                // shows in the percentiles as well as among the errors.
                own[kind].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                if (!ok)
                    ++failed[kind];
                // Pauses run from half to one and a half times the think time, 125 to 375 ms for
                // 250, and average about the think time itself. With 0 there is no pause.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(
                    thinkMs / 2, std::max(thinkMs / 2, thinkMs * 3 / 2))(random)));
            }
            // Merging once, after the client's last ask, keeps waiting for the lock out of the
            // timings.
            const std::lock_guard lock(merge);
            for (int k = 0; k < kinds; ++k) {
                ms[size_t(k)].insert(ms[size_t(k)].end(), own[size_t(k)].begin(), own[size_t(k)].end());
                errors[size_t(k)] += failed[size_t(k)];
            }
        });
    }
    // The clients end before the server is stopped, so none loses an ask to the shutdown. Once
    // they are joined, ms and errors can be read without the lock.
    for (std::thread& t : threads)
        t.join();
    webServer.stop();
    serving.join();

    // The total is the count the web server gave, not the number asked for with --places.
    out << QStringLiteral("web: %1, %2 places, %3 clients, %4 s, think %5 ms\n")
               .arg(server.isEmpty() ? QStringLiteral("file") : QStringLiteral("server"))
               .arg(total)
               .arg(clients)
               .arg(seconds)
               .arg(thinkMs);
    // A negative width aligns to the left, a positive one to the right. The widths must match
    // those of the rows below to keep the columns in line.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("ask"), -8)
               .arg(QStringLiteral("count"), 7)
               .arg(QStringLiteral("median ms"), 10)
               .arg(QStringLiteral("p95 ms"), 9)
               .arg(QStringLiteral("p99 ms"), 9)
               .arg(QStringLiteral("errors"), 6);
    for (int k = 0; k < kinds; ++k) {
        std::vector<double>& v = ms[size_t(k)];
        // percentile needs ascending order. Sorting works on the merged list itself, through the
        // reference; a kind that was never asked prints a count of 0 and zero times.
        std::sort(v.begin(), v.end());
        out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(QString::fromLatin1(kindNames[k]), -8)
                   .arg(v.size(), 7)
                   .arg(percentile(v, 0.5), 10, 'f', 2)
                   .arg(percentile(v, 0.95), 9, 'f', 2)
                   .arg(percentile(v, 0.99), 9, 'f', 2)
                   .arg(errors[size_t(k)], 6);
    }
    return 0;
}

} // namespace karvelo::bench
