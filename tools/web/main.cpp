// karvelo-web: the atlas for a browser, read-only. See packaging/man/karvelo-web.1.
#include "webserver.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

using namespace karvelo;

// Goes to stdout with exit code 0 for --help, and to stderr with exit code 2 for arguments main
// can't place.
const char* const usage =
    "Kullanım: karvelo-web [--atlas DOSYA | --server BAĞLANTI] [--listen ADRES:KAPI] [--per-client N]\n"
    "          karvelo-web --help | --version\n"
    "\n"
    "Atlası tarayıcıya salt okunur bir web sayfası olarak sunar.\n"
    "  --atlas DOSYA       şifreli atlas dosyası (salt okunur açılır; parola ayardan)\n"
    "  --server BAĞLANTI   PostgreSQL sunucusundaki atlas (libpq bağlantı dizesi, parolasız; okuma rolü)\n"
    "  --listen ADRES:KAPI dinlenecek adres (varsayılan 127.0.0.1:8080)\n"
    "  --per-client N      bir istemci adresinin aynı anda açık tutabileceği bağlantı (varsayılan 16)\n"
    "İkisi de verilmezse masanın atlası açılır: ayardaki sunucu, yoksa Krv.mdb dosyası.\n";

void say(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

QString atlasIn(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("Krv.mdb"));
}

// A folder that happens to be called Krv.mdb doesn't count, so the search in deskAtlasFile goes on
// past it.
bool regularFile(const QString& path) {
    const QFileInfo f(path);
    return f.exists() && f.isFile();
}

// The file the desk would open: beside the program, the file setting, the user's and the system's copy.
QString deskAtlasFile() {
    const QString own = atlasIn(QCoreApplication::applicationDirPath());
    if (regularFile(own))
        return own;
    // The setting is returned without a look at the disk: a wrong path then shows up as an error
    // when main opens it, and no other atlas is quietly taken in its place.
    const QString setting = mapdb::FileSetting::read();
    if (!setting.isEmpty())
        return setting.startsWith(QStringLiteral("~/")) ? QDir::home().filePath(setting.mid(2)) : setting;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!user.isEmpty() && regularFile(atlasIn(user)))
        return atlasIn(user);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (regularFile(atlasIn(folder + QStringLiteral("/karvelo"))))
            return atlasIn(folder + QStringLiteral("/karvelo"));
    // Nothing was found, but the caller still needs a path to open and report on, so the place
    // beside the program is named.
    return own;
}

// Whether the server's role may change places: the web desk runs with a reading role only.
bool roleWrites(mapdb::Database& db) {
    mapdb::Statement s;
    // PostgreSQL answers true for a comma-separated list when the role holds at least one of the
    // privileges, so a role with INSERT alone already counts as writing.
    s.text = s.query = QStringLiteral("SELECT has_table_privilege(current_user, 'konum', "
                                      "'INSERT, UPDATE, DELETE, TRUNCATE') AS yazar");
    const auto rs = db.OpenRecordset(s);
    rs->MoveFirst();
    const QVariant v = rs->Fields(QStringLiteral("yazar")).Value();
    return v.toBool() || v.toString() == QStringLiteral("t");
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Qt builds AppDataLocation from these two names, so they must be set before deskAtlasFile
    // asks for that folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Mirsolvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Karvelo"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Recognised only as the sole argument; together with others it falls through to the loop
    // below, which prints the usage and returns 2.
    if (args == QStringList{QStringLiteral("--version")}) {
        std::puts("karvelo-web (Karvelo) " KARVELO_VERSION);
        return 0;
    }
    if (args == QStringList{QStringLiteral("--help")}) {
        std::fputs(usage, stdout);
        return 0;
    }

    QString file;
    QString server;
    QString listen = QStringLiteral("127.0.0.1:8080");
    web::WebLimits limits;
    // The branches that take a value step i past it. --atlas and --server exclude each other, and
    // a second one after a non-empty first ends in the usage text; a repeated --listen or
    // --per-client simply replaces the earlier value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QStringLiteral("--atlas") && hasValue && file.isEmpty() && server.isEmpty())
            file = args[++i];
        else if (a == QStringLiteral("--server") && hasValue && file.isEmpty() && server.isEmpty())
            server = args[++i];
        else if (a == QStringLiteral("--listen") && hasValue)
            listen = args[++i];
        else if (a == QStringLiteral("--per-client") && hasValue) {
            bool ok = false;
            limits.perAddress = args[++i].toInt(&ok);
            // One connection occupies one worker thread until it ends, so a client limit above the
            // number of workers could not be reached.
            if (!ok || limits.perAddress < 1 || limits.perAddress > limits.workers) {
                say(QStringLiteral("karvelo-web: --per-client 1 ile %1 arasında bir sayı olmalı.")
                        .arg(limits.workers));
                return 2;
            }
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }

    // ADDRESS:PORT, the address of IPv6 in brackets.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    // The last colon splits the text, so "[::1]:8080" gives port 8080 and the address "[::1]",
    // which loses its brackets below. ":8080" has its colon at 0, leaves portOk false and is
    // refused. Port 0 is accepted and lets the system choose.
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    QString address = colon > 0 ? listen.left(colon) : QString();
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    if (!portOk || port < 0 || port > 65535 || address.isEmpty()) {
        say(QStringLiteral("karvelo-web: --listen ADRES:KAPI biçiminde olmalı (örneğin 127.0.0.1:8080)."));
        return 2;
    }

    if (file.isEmpty() && server.isEmpty()) {
        try {
            // A setting of blanks alone counts as none, and the file is looked for instead.
            server = mapdb::ServerSetting::read().trimmed();
        } catch (const mapdb::DbError& e) {
            say(QStringLiteral("karvelo-web: ") + e.message());
            return 1;
        }
        if (server.isEmpty())
            file = deskAtlasFile();
    }

    // The opener is called again for the pool's connections, long after this block, so both
    // lambdas hold copies of their strings.
    web::AtlasOpener open;
    if (!server.isEmpty()) {
        const QString password = mapdb::ServerPasswordSetting::read();
        // forChecking: the atlas is only read, not even brought up to a newer comparison rule.
        open = [server, password] { return mapdb::Database::OpenServer(server, password, true); };
    } else {
        const QString connect = mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::read());
        open = [file, connect] { return mapdb::Database::OpenDatabase(file, false, true, connect); };
    }

    QString shownAtlas;
    try {
        // Opened once before listening, so a wrong path or password ends the program with a
        // message and doesn't become a 503 for clients later. The connection is closed at the end
        // of the try block; the pool opens its own.
        const auto first = open();
        shownAtlas = first->path();
        if (!server.isEmpty() && roleWrites(*first)) {
            say(QStringLiteral("karvelo-web: %1 bağlantısının rolü yerleri değiştirebilir; web masası yalnız "
                               "okuyabilen bir rolle çalışır (README: masa_okur).")
                    .arg(shownAtlas));
            return 1;
        }
    } catch (const mapdb::DbError& e) {
        say(QStringLiteral("karvelo-web: ") + e.message());
        return 1;
    }

    // SIGINT and SIGTERM end the server from a thread of their own, not from inside a signal handler.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // This must come before a second thread starts, because threads inherit the mask. A thread
    // without it could receive SIGTERM with its default action and end the process at once, past
    // sigwait.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A write to a connection the client has closed then fails with an error and doesn't end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    web::WebServer webServer(open, limits);
    // The port really bound, which differs from the one asked for when that was 0; negative when
    // binding failed.
    const int bound = webServer.bind(address.toStdString(), port);
    if (bound < 0) {
        say(QStringLiteral("karvelo-web: %1 adresi dinlenemedi (kullanımda ya da bu makinenin değil).")
                .arg(listen));
        return 1;
    }
    // stop closes the listening socket, which makes run in the main thread return and main end
    // normally.
    std::thread([&webServer, stopping] {
        int signal = 0;
        sigwait(&stopping, &signal);
        webServer.stop();
    }).detach();

    const QString shownAddress = address.contains(u':') ? u'[' + address + u']' : address;
    say(QStringLiteral("karvelo-web: http://%1:%2/ adresinde; atlas: %3")
            .arg(shownAddress)
            .arg(bound)
            .arg(shownAtlas));
    return webServer.run() ? 0 : 1;
}
