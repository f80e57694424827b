// Measures every user-visible path of the atlas on a large catalogue against the bare cost of the work
// underneath it (the floor), measured in the same run on the same data:
//   karvelo-bench [--quick] [--runs N] [--places N[,N...]] [--folder DIR] [--huge-tiles-only]
//                 [--server CONNINFO] [--scenarios NAME[,NAME...]]
// It drives the real windows offscreen through their handlers and prints a table and one line per
// scenario: scenario=<name> places=<n> median_ms=<x> floor_ms=<y> ratio=<x/y> cpu_ms=<c>, the last being
// the path's processor time (what a quiet machine's wall time would be). The letter filter and the search
// have a second floor, grep over a plain text file of the same names (grep_ms=<z>). Each atlas is written
// once, with the password of the user's setting, into DIR/<places> and kept; DIR is this user's own
// (~/.cache/karvelo-bench unless given), since what is found there is measured as it stands.
// With --server the windows open the atlas on that PostgreSQL server instead: for each size a database
// karvelo_bench_<places>, made (through the database CONNINFO names) and filled from the sample file once,
// and kept. The floors are then the same work done with libpq alone, and cpu_ms is this client's time only.
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/forgiving.h"
#include "mapdb/file/filedialect.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/jetdialect.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/server/pgschema.h"
#include "mapdb/statements.h"
#include "mapdb/storedpicture.h"
#include "places/placelist.h"
#include "platform/commandline.h"
#include "platform/messageboxes.h"
#include "platform/processstarter.h"
#include "shell/form2.h"
#include "shell/form4.h"
#include "shell/windows.h"
#include "viewer/printing.h"
#include "viewer/sheetviewer.h"
#include "widgets/appcontext.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"

#include "deskscommand.h"
#include "web.h"
#include "faultscommand.h"
#include "server.h"
#include "workfolder.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace karvelo;

QTextStream out(stdout);
QTextStream err(stderr);

class SilentMessages : public platform::MessageBoxes {
public:
    // While the edits are measured their questions are answered Yes, and only a failure is worth printing.
    bool editing = false;
    Answer show(const QString& text, const QString&, Buttons buttons, Icon icon) override {
        if (!editing || icon == Icon::Critical || icon == Icon::Warning)
            err << "ileti: " << text << '\n';
        if (buttons == Buttons::YesNo)
            return editing ? Answer::Yes : Answer::No;
        return Answer::Ok;
    }
};

double msSince(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The processor time of the last lap a Stopwatch measured: on a machine that other work shares, the
// wall time grows with the load while this stays near what a quiet machine would take.
double lastCpuMs = 0;

// Wall and processor time from its creation.
class Stopwatch {
public:
    Stopwatch() : m_cpu(processCpuMs()) { m_wall.start(); }
    // The wall time in milliseconds; the processor time goes to lastCpuMs.
    double ms() const {
        const double wall = msSince(m_wall);
        lastCpuMs = processCpuMs() - m_cpu;
        return wall;
    }

private:
    QElapsedTimer m_wall;
    double m_cpu;
};

struct Stats {
    double median = 0;
    double low = 0;
    double high = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Runs the measured path and its floor alternately, so that both see the same machine state.
struct Result {
    QString scenario;
    int places;
    Stats measured;
    Stats floor;
    std::optional<Stats> grep;
    Stats cpu; // the measured path's processor time
    bool skipped = false;
};

// The scenarios asked for with --scenarios (their names as printed); empty: every one.
QStringList onlyScenarios;

bool wanted(const QString& scenario) {
    return onlyScenarios.isEmpty() || onlyScenarios.contains(scenario);
}

Result measure(const QString& name, int places, int runs, const std::function<double()>& path,
               const std::function<double()>& floor, const std::function<double()>& grep = {}) {
    if (!wanted(name))
        return Result{name, places, {}, {}, std::nullopt, {}, true};
    std::vector<double> a, b, c, cpu;
    path(); // warm the caches once, as a user's second click would find them
    floor();
    if (grep)
        grep();
    for (int i = 0; i < runs; ++i) {
        a.push_back(path());
        cpu.push_back(lastCpuMs);
        b.push_back(floor());
        if (grep)
            c.push_back(grep());
    }
    Result r{name, places, stats(a), stats(b), std::nullopt, stats(cpu)};
    if (grep)
        r.grep = stats(c);
    return r;
}

// grep over the names as a plain text file, one a line: the time from starting the pipeline until its
// last line has been read, as a shell user would wait for it.
double grepMs(const QString& pipeline, bool findsLines = true) {
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    shell.setProcessEnvironment(env);
    const Stopwatch t;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline});
    qint64 bytes = 0;
    while (shell.state() != QProcess::NotRunning || shell.bytesAvailable() > 0) {
        shell.waitForReadyRead(1000);
        bytes += shell.readAllStandardOutput().size();
    }
    const double ms = t.ms();
    if (shell.exitStatus() != QProcess::NormalExit || (bytes == 0) == findsLines)
        err << "grep failed: " << pipeline << '\n';
    return ms;
}

QString shellQuoted(const QString& path) {
    return u'\'' + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + u'\'';
}

// The floors read the database with the engine's own interface, without the program's layer.
struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        mapdb::SqliteEngine::applyEngineKey(
            db, mapdb::SqliteEngine::engineKey(path, mapdb::PasswordSetting::read()));
        mapdb::registerDialect(db);
    }
    ~RawDb() { sqlite3_close_v2(db); }
    // Steps every row and reads its name and sheet number, keeping nothing: the bare cost of the query.
    size_t readPlaces(const char* sql, const char* bound = nullptr) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (bound)
            sqlite3_bind_text(stmt, 1, bound, -1, SQLITE_STATIC);
        size_t rows = 0, touched = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            touched += size_t(sqlite3_column_bytes(stmt, 1)) + size_t(*sqlite3_column_text(stmt, 1)) +
                       size_t(sqlite3_column_int(stmt, 2));
            ++rows;
        }
        sqlite3_finalize(stmt);
        return rows + (touched & 1);
    }
    QByteArray picture(int sheet, const char* field) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = QByteArray("SELECT ") + field + " FROM hrt WHERE sno=?";
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, sheet);
        QByteArray bytes;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                               sqlite3_column_bytes(stmt, 0));
        sqlite3_finalize(stmt);
        return bytes;
    }
};

long residentKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// The names as the forgiving search compares them (the Turkish letters plain), beside the names file.
QString ensurePlainNamesFile(const QString& namesFile) {
    const QString path = namesFile.left(namesFile.size() - 4) + QStringLiteral("-plain.txt");
    if (QFile::exists(path))
        return path;
    QFile in(namesFile);
    QFile out(path + QStringLiteral(".tmp"));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return {};
    const QByteArray text = in.readAll();
    QByteArray plain;
    plain.reserve(text.size());
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        plain += mapdb::forgiving::plainText(QString::fromUtf8(line)).toUtf8();
        plain += '\n';
    }
    if (out.write(plain) != plain.size() || !out.flush())
        return {};
    out.close();
    QFile::rename(path + QStringLiteral(".tmp"), path);
    return path;
}

// A term with one slip anywhere, as an extended regular expression for grep: the floor of the forgiving
// search's second stage does the same matching.
QString oneSlipPattern(const QString& term) {
    QStringList ways;
    for (qsizetype i = 0; i < term.size(); ++i) {
        ways << term.left(i) + u'.' + term.mid(i + 1) << term.left(i) + term.mid(i + 1);
        if (i > 0)
            ways << term.left(i) + u'.' + term.mid(i);
        if (i + 1 < term.size())
            ways << term.left(i) + term[i + 1] + term[i] + term.mid(i + 2);
    }
    return ways.join(u'|');
}

// The names in the atlas's order as a plain text file beside it, one a line, for grep; written once.
QString ensureNamesFile(const QString& folder, const QString& database) {
    const QString path = QDir(folder).filePath(QStringLiteral("names.txt"));
    if (QFile::exists(path))
        return path;
    RawDb raw(database);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw.db, "SELECT konad FROM konum order by konad", -1, &stmt, nullptr);
    QByteArray text;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        text.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                    sqlite3_column_bytes(stmt, 0));
        text.append('\n');
    }
    sqlite3_finalize(stmt);
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
        return {};
    file.close();
    QFile::rename(path + QStringLiteral(".tmp"), path);
    return path;
}

struct Bench {
    SilentMessages messages;
    platform::SystemProcessStarter processes;
    viewer::SystemPrinterProvider printer;
    widgets::AppContext context;
    std::unique_ptr<shell::Windows> windows;
    int runs;
    QString server; // the atlas's database on a server; empty: the file in the folder

    Bench(const QString& folder, int runs, const QString& server = {}) : runs(runs), server(server) {
        context.programFolder = folder;
        context.server = server;
        context.password = mapdb::PasswordSetting::read();
        context.messages = &messages;
        context.processes = &processes;
        context.printer = &printer;
        windows = std::make_unique<shell::Windows>(context);
    }

    void closeMain() {
        if (windows->form4Loaded())
            delete windows->form4();
    }

    // Empty, after a message, when the main window could not be made: nothing is measured on a window
    // that is not there.
    std::optional<std::vector<Result>> run(int places) {
        std::vector<Result> results;
        if (!windows->form4()) {
            err << "Ana pencere açılamadı (yukarıdaki ileti): ölçülmedi.\n";
            return std::nullopt;
        }
        const QString path = context.databasePath();
        const bool onServer = !server.isEmpty();
        const char* const allOnServer = "SELECT konad, konres FROM konum ORDER BY konad_key, konad";

        results.push_back(measure(
            QStringLiteral("start-up"), places, runs,
            [&] {
                closeMain();
                const Stopwatch t;
                shell::Form4* main = windows->form4();
                const double ms = t.ms();
                if (!main || main->placeList().List1->ListCount() == 0)
                    err << "start-up failed\n";
                return ms;
            },
            [&] {
                const Stopwatch t;
                if (onServer) {
                    bench::RawServer raw(server);
                    raw.readPlaces(allOnServer);
                } else {
                    RawDb raw(path);
                    raw.readPlaces("SELECT * FROM konum order by konad");
                }
                return t.ms();
            }));

        shell::Form4* main = windows->form4();
        if (!main) {
            err << "Ana pencere yeniden açılamadı: ölçüm yarıda kaldı.\n";
            return std::nullopt;
        }
        RawDb raw(path);
        std::optional<bench::RawServer> rawServer;
        if (onServer)
            rawServer.emplace(server);
        // A floor that did not find the rows the window lists would be a floor of other work.
        const auto sameRows = [&](const QString& scenario, long rows) {
            if (results.back().skipped)
                return;
            if (rows != main->placeList().List1->ListCount())
                err << scenario << ": the floor read " << rows << " rows, the list shows "
                    << main->placeList().List1->ListCount() << '\n';
        };
        long floorRows = 0;
        const QString names = shellQuoted(ensureNamesFile(context.programFolder, path));
        // The names under the letter are one stretch of the sort keys: those that start with its key.
        const QByteArray letterFrom = mapdb::pg::sortKey("K");
        QByteArray letterBelow = letterFrom;
        letterBelow.back() = char(letterBelow.back() + 1);
        results.push_back(measure(
            QStringLiteral("letter filter"), places, runs,
            [&] {
                const Stopwatch t;
                main->placeList().Command1[12]->click();
                return t.ms();
            },
            [&] {
                const Stopwatch t;
                if (onServer)
                    floorRows = rawServer->readPlaces(
                        "SELECT konad, konres FROM konum WHERE konad_key >= $1 AND konad_key < $2 "
                        "ORDER BY konad_key, konad",
                        {{letterFrom, true}, {letterBelow, true}});
                else
                    raw.readPlaces("SELECT * FROM konum WHERE konad LIKE ? order by konad", "K*");
                return t.ms();
            },
            [&] { return grepMs(QStringLiteral("grep '^K' ") + names); }));
        if (onServer)
            sameRows("letter filter", floorRows);

        // The searches: two words, and broad ones whose count follows the first page (one of two letters, and
        // a word most names hold), and one of two letters no name holds (the forgiving search then looks
        // again). Each is measured to its first page on screen, and to its count.
        struct Search {
            const char* scenario;
            QString first, second;
            bool finds = true;
        };
        const Search searches[] = {
            {"search", QStringLiteral("SOKAK"), QStringLiteral("ÇIN")},
            {"search short", QStringLiteral("KA"), QString()},
            {"search common", QStringLiteral("SOKAK"), QString()},
            {"search none", QStringLiteral("QX"), QString(), false},
            // Two words each most names hold, that together few or none do.
            {"search pair rare", QStringLiteral("SOKAK"), QStringLiteral("SOKAGI"), false},
            {"search pair none", QStringLiteral("SOKAK"), QStringLiteral("CADDESİ"), false}};
        bool anySearch = false;
        for (const Search& c : searches) {
            anySearch |= wanted(QString::fromLatin1(c.scenario)) ||
                         wanted(QString::fromLatin1(c.scenario) + QStringLiteral(" counted"));
        }
        // The names in memory, as UTF-8, for the search floor.
        std::vector<std::string> inMemory;
        if (anySearch || wanted(QStringLiteral("forgiving plain")) ||
            wanted(QStringLiteral("forgiving slip")) || wanted(QStringLiteral("forgiving short")) ||
            wanted(QStringLiteral("forgiving abbreviation")) || wanted(QStringLiteral("forgiving words"))) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(raw.db, "SELECT konad FROM konum order by konad", -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                inMemory.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
        for (const Search& c : searches) {
            const QString text = c.second.isEmpty() ? c.first : c.first + u' ' + c.second;
            const std::string first = c.first.toStdString();
            const std::string second = c.second.toStdString();
            const QByteArray firstOnServer = QByteArray::fromStdString('%' + mapdb::pg::folded(first) + '%');
            const QByteArray secondOnServer =
                QByteArray::fromStdString('%' + mapdb::pg::folded(second) + '%');
            widgets::ListBox* list = main->placeList().List1;
            const auto floor = [&] {
                const Stopwatch t;
                if (onServer) {
                    floorRows = rawServer->readPlaces(
                        "SELECT konad, konres FROM konum WHERE konad_fold LIKE $1 AND konad_fold LIKE $2 "
                        "ORDER BY konad_key, konad",
                        {{firstOnServer}, {secondOnServer}});
                    return t.ms();
                }
                std::vector<const std::string*> found;
                for (const std::string& n : inMemory) {
                    if (n.find(first) != std::string::npos && n.find(second) != std::string::npos)
                        found.push_back(&n);
                }
                floorRows = long(found.size());
                return t.ms();
            };
            const QString grep =
                QStringLiteral("grep ") + shellQuoted(c.first) + u' ' + names +
                (c.second.isEmpty() ? QString() : QStringLiteral(" | grep ") + shellQuoted(c.second));
            const QString scenario = QString::fromLatin1(c.scenario);
            results.push_back(measure(
                scenario, places, runs,
                [&] {
                    main->placeList().Text6->setText(text);
                    const Stopwatch t;
                    main->placeList().Command5->click();
                    return t.ms();
                },
                floor, [&] { return grepMs(grep, c.finds); }));
            // The count to its end: the list counts on whenever the event loop is idle, as a user's would.
            results.push_back(measure(
                scenario + QStringLiteral(" counted"), places, runs,
                [&] {
                    main->placeList().Text6->setText(text);
                    const Stopwatch t;
                    main->placeList().Command5->click();
                    while (list->counting())
                        QCoreApplication::processEvents();
                    return t.ms();
                },
                floor, [&] { return grepMs(grep, c.finds); }));
            sameRows(scenario + QStringLiteral(" counted"), floorRows);
        }

        // The forgiving search: a name typed without its Turkish letters (found in the first stage), one
        // with two letters swapped and a short one with a letter left out (the search as typed and the
        // first stage miss, the second finds them). The floors: the matcher over the names in memory, and
        // grep -i over their plain copy.
        const QString plainNames =
            shellQuoted(ensurePlainNamesFile(ensureNamesFile(context.programFolder, path)));
        struct Forgiving {
            const char* scenario;
            QString typed;
            int stage;
            QString grep;
            bool findsSimilar = true;
        };
        const Forgiving forgivingCases[] = {
            {"forgiving plain", QStringLiteral("guvercin"), 1,
             QStringLiteral("grep -i guvercin ") + plainNames},
            {"forgiving slip", QStringLiteral("kirlagnic"), 2,
             QStringLiteral("grep -i -E '") + oneSlipPattern(QStringLiteral("KIRLANGIC")) +
                 QStringLiteral("' ") + plainNames},
            // A slip in a term of four letters leaves no three letters whole: every name is tested.
            {"forgiving short", QStringLiteral("cinr"), 2,
             QStringLiteral("grep -i -E '") + oneSlipPattern(QStringLiteral("CINR")) + QStringLiteral("' ") +
                 plainNames},
            // An abbreviation, and three words apart (the sample city has no such bridge: both stages run).
            {"forgiving abbreviation", QStringLiteral("atatürk cd"), 1,
             QStringLiteral("grep -E 'ATATURK' ") + plainNames + QStringLiteral(" | grep -E 'CD|CADDE'"),
             false},
            {"forgiving words", QStringLiteral("15 temmuz köprüsü"), 2,
             QStringLiteral("grep -E '15' ") + plainNames +
                 QStringLiteral(" | grep -E 'TEMMUZ' | grep -E 'KOPRUSU'"),
             false},
        };
        for (const Forgiving& c : forgivingCases) {
            const mapdb::forgiving::Matcher matcher({c.typed}, c.stage);
            results.push_back(measure(
                QString::fromLatin1(c.scenario), places, runs,
                [&] {
                    main->placeList().Text6->setText(c.typed);
                    const Stopwatch t;
                    main->placeList().Command5->click();
                    return t.ms();
                },
                [&] {
                    const Stopwatch t;
                    std::vector<const std::string*> found;
                    for (const std::string& n : inMemory) {
                        if (matcher.rank(n) >= 0)
                            found.push_back(&n);
                    }
                    return t.ms();
                },
                [&] { return grepMs(c.grep, c.findsSimilar); }));
            if (wanted(QString::fromLatin1(c.scenario)) && c.findsSimilar &&
                !main->placeList().Label2->text().endsWith(QStringLiteral(" BENZER KAYIT")))
                err << c.scenario << ": no similar names listed (" << main->placeList().Label2->text()
                    << ")\n";
        }

        // A place on a full sheet below the overview.
        main->placeList().Command1[28]->click();
        int entry = 0;
        for (int i = 0; i < main->placeList().List1->ListCount(); ++i) {
            if (main->placeList().List1->ItemData(i) > 1000 && main->placeList().List1->ItemData(i) < 1500) {
                entry = i;
                break;
            }
        }
        const int sheet = main->placeList().List1->ItemData(entry);
        const QByteArray sheetBytes = raw.picture(sheet, "resim");
        results.push_back(measure(
            QStringLiteral("sheet on click"), places, runs,
            [&] {
                main->placeList().List1->setListIndex(-1);
                const Stopwatch t;
                main->placeList().List1->setListIndex(entry);
                return t.ms();
            },
            [&] {
                const Stopwatch t;
                const QImage image =
                    mapdb::decodePicture(onServer ? rawServer->picture(sheet, "resim") : sheetBytes);
                return t.ms();
            }));
        // The mosaic and the tile click are made around the sheet that click shows.
        if (results.back().skipped)
            main->placeList().List1->setListIndex(entry);

        std::vector<QByteArray> tiles;
        std::vector<int> tileSheets;
        for (int i = 0; i < 9; ++i) {
            const int row = sheet / 100 + (i / 3) - 1, column = sheet % 100 + (i % 3) - 1;
            tiles.push_back(raw.picture(row * 100 + column, "resim1"));
            tileSheets.push_back(row * 100 + column);
        }
        results.push_back(measure(
            QStringLiteral("mosaic"), places, runs,
            [&] {
                const Stopwatch t;
                main->sheetViewer().Command14->click();
                return t.ms();
            },
            [&] {
                const Stopwatch t;
                for (const QByteArray& bytes : onServer ? rawServer->pictures(tileSheets, "resim1") : tiles) {
                    if (!bytes.isEmpty())
                        mapdb::decodePicture(bytes);
                }
                return t.ms();
            }));

        // The tile click is made on the mosaic, which the mosaic's own scenario opens.
        if (results.back().skipped)
            main->sheetViewer().Command14->click();
        shell::Form2* mosaic = windows->form2();
        const int tileSheet = mosaic->Image1[1]->tag().toInt();
        const QByteArray tileBytes = raw.picture(tileSheet, "resim");
        results.push_back(measure(
            QStringLiteral("tile click"), places, runs,
            [&] {
                const Stopwatch t;
                mosaic->Image1_Click(1);
                return t.ms();
            },
            [&] {
                const Stopwatch t;
                mapdb::decodePicture(onServer ? rawServer->picture(tileSheet, "resim") : tileBytes);
                return t.ms();
            }));

        // Every place again after another list, as the "*" button gives it: as it stands, and after another
        // desk changed the atlas (a real write, on another connection).
        std::unique_ptr<mapdb::Database> otherDesk =
            onServer ? mapdb::Database::OpenServer(server, context.password)
                     : mapdb::Database::OpenDatabase(path, false, false,
                                                     mapdb::PasswordSetting::connectString(context.password));
        const QString touch =
            onServer ? QStringLiteral("UPDATE konum SET konno = konno WHERE id = (SELECT min(id) FROM konum)")
                     : QStringLiteral(
                           "UPDATE konum SET konno = konno WHERE _rowid_ = (SELECT min(_rowid_) FROM konum)");
        const auto listAll = [&](const QString& name, bool changedElsewhere) {
            results.push_back(measure(
                name, places, runs,
                [&] {
                    main->placeList().Command1[12]->click();
                    if (changedElsewhere)
                        otherDesk->Execute({touch, touch, {}});
                    const Stopwatch t;
                    main->placeList().Command1[28]->click();
                    return t.ms();
                },
                [&] {
                    const Stopwatch t;
                    if (onServer)
                        floorRows = rawServer->readPlaces(allOnServer);
                    else
                        raw.readPlaces("SELECT * FROM konum order by konad");
                    return t.ms();
                }));
            // The file's floor keeps its count inexact on purpose, so that nothing optimises it away.
            if (onServer)
                sameRows(name, floorRows);
        };
        listAll(QStringLiteral("list all"), false);
        listAll(QStringLiteral("list all changed"), true);

        // A place added to the sheet on show, renamed and deleted, each question answered Yes; each then
        // lists the places of that sheet. The floor: the same write on another connection.
        main->placeList().List1->setListIndex(-1);
        main->placeList().List1->setListIndex(entry);
        messages.editing = true;
        const qlonglong highestBefore = main->db->highestPlaceNumber().value_or(0);
        const auto newest = [&] { return QString::number(main->db->highestPlaceNumber().value_or(0)); };
        const QString write = QStringLiteral("UPDATE konum SET konad = konad WHERE konno = ?");
        const auto floorWrite = [&] {
            const Stopwatch t;
            otherDesk->BeginTrans();
            otherDesk->Execute({write, write, {newest()}});
            otherDesk->CommitTrans();
            return t.ms();
        };
        results.push_back(measure(
            QStringLiteral("add"), places, runs,
            [&] {
                main->placeList().Text3->setText(QStringLiteral("BENCH EK YERİ"));
                const Stopwatch t;
                main->placeList().Command6->click();
                return t.ms();
            },
            floorWrite));
        int renames = 0;
        results.push_back(measure(
            QStringLiteral("rename"), places, runs,
            [&] {
                main->Text4->setText(newest());
                main->placeList().Text3->setText(QStringLiteral("BENCH EK YERİ %1").arg(++renames));
                const Stopwatch t;
                main->placeList().Command4->click();
                return t.ms();
            },
            floorWrite));
        results.push_back(measure(
            QStringLiteral("delete"), places, runs,
            [&] {
                main->placeList().Text3->setText(QStringLiteral("BENCH SİLİNECEK YER"));
                main->placeList().Command6->click();
                main->Text4->setText(newest());
                const Stopwatch t;
                main->placeList().Command7->click();
                return t.ms();
            },
            floorWrite));
        messages.editing = false;
        // The bench's own places go, so that a kept atlas is the same for the next run.
        const QString own = QStringLiteral("DELETE FROM konum WHERE konno > ?");
        otherDesk->Execute({own, own, {highestBefore}});
        delete mosaic;
        closeMain();
        return results;
    }
};

// A program folder with the atlas's overview sheet and one place: what the windows cost with no catalogue.
bool writeTinyAtlas(const QString& folder, const QString& from) {
    RawDb raw(from);
    const QByteArray resim = raw.picture(1500, "resim");
    const QByteArray resim1 = raw.picture(1500, "resim1");
    auto db = mapdb::Database::Create(QDir(folder).filePath(QStringLiteral("Krv.mdb")),
                                      mapdb::PasswordSetting::read());
    const QString sheet = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
    db->Execute({sheet, sheet, {1500, resim, resim1}});
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    db->Execute({place, place, {1, QStringLiteral("ATATÜRK CADDESİ"), 1500}});
    return db->buildSearchIndex();
}

// The tiny atlas on a server: its overview sheet from the atlas file from, and one place.
std::function<void(mapdb::PgEngine&, mapdb::Database&)> tinyServerAtlas(const QString& from) {
    return [from](mapdb::PgEngine& pg, mapdb::Database& db) {
        RawDb raw(from);
        const QString sheet = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
        db.Execute({sheet, sheet, {1500, raw.picture(1500, "resim"), raw.picture(1500, "resim1")}});
        pg.copyPlaces({1}, {QVariant(1)}, {QVariant(QStringLiteral("ATATÜRK CADDESİ"))}, {QVariant(1500)});
    };
}

// The memory scenario runs in a process of its own, so that nothing else has touched its peak. The
// windows' own cost (Qt's widgets, fonts, the overview picture) is measured first on an atlas of one place
// and set apart, so that the ratio speaks of the catalogue alone. On a server, server and tinyServer are the
// connection strings of the atlas and of the atlas of one place.
int memoryProbe(const QString& folder, const QString& server = {}, const QString& tinyServer = {}) {
    const long before = residentKb("VmRSS:");
    long fixedPeak = 0;
    {
        QTemporaryDir tiny;
        if (!tiny.isValid() ||
            (server.isEmpty() &&
             !writeTinyAtlas(tiny.path(), QDir(folder).filePath(QStringLiteral("Krv.mdb")))))
            return 1;
        Bench bench(tiny.path(), 1, tinyServer);
        if (!bench.windows->form4())
            return 1;
        fixedPeak = residentKb("VmHWM:");
        bench.closeMain();
    }
    Bench bench(folder, 1, server);
    shell::Form4* main = bench.windows->form4();
    const long peak = residentKb("VmHWM:");
    long dataBytes = 0;
    for (int i = 0; main && i < main->placeList().List1->ListCount(); ++i)
        dataBytes += main->placeList().List1->List(i).toUtf8().size() + 4;
    out << before << ' ' << fixedPeak << ' ' << peak << ' ' << dataBytes << '\n';
    return main ? 0 : 1;
}

// An atlas whose nine mosaic pictures around sheet 1005 are 5,000 by 5,000 pixels each: a few kilobytes
// stored, the size of their pictures only once decoded.
bool ensureHugeTileAtlas(const QString& folder) {
    QString why;
    if (!bench::ensureOwnFolder(folder, true, &why)) {
        err << why << '\n';
        return false;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("Krv.mdb"));
    const QString password = mapdb::PasswordSetting::read();
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (!bench::isOwnFile(path)) {
            err << path << " bu kullanıcının bir dosyası değil: kullanılmaz.\n";
            return false;
        }
        try {
            mapdb::Database::OpenDatabase(path, false, true, mapdb::PasswordSetting::connectString(password));
            return true;
        } catch (const mapdb::DbError&) {
            QFile::remove(path); // the bench's own, written with an earlier password
        }
    }
    QByteArray png;
    {
        QImage image(5000, 5000, QImage::Format_ARGB32);
        image.fill(qRgba(32, 96, 160, 255));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image))
            return false;
    }
    QByteArray sheet;
    {
        QImage image(100, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        QBuffer buffer(&sheet);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
    }
    try {
        auto db = mapdb::Database::Create(path, password);
        db->BeginTrans();
        const QString place =
            QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (1, 'ORTA', 1005)");
        db->Execute({place, place, {}});
        const QString row = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
        for (const int sno : {904, 905, 906, 1004, 1005, 1006, 1104, 1105, 1106})
            db->Execute({row, row, {sno, sheet, png}});
        db->CommitTrans();
    } catch (const std::exception&) {
        return false;
    }
    err << "Büyük resimli atlas yazıldı: " << path << " (mozaik resmi " << png.size() << " bayt)\n";
    return true;
}

// The mosaic over nine huge tiles, in a process of its own: the growth of its peak and the time it takes.
int hugeTilesProbe(const QString& folder) {
    Bench bench(folder, 1);
    shell::Form4* main = bench.windows->form4();
    if (!main || main->placeList().List1->ListCount() == 0)
        return 1;
    main->placeList().List1->setListIndex(0);
    const long before = residentKb("VmHWM:");
    QElapsedTimer t;
    t.start();
    main->sheetViewer().Command14->click();
    const double ms = msSince(t);
    out << before << ' ' << residentKb("VmHWM:") << ' ' << ms << '\n';
    return 0;
}

// The same text as the synopsis of the manual page karvelo-bench(1).
const char* usageText =
    "Kullanım: karvelo-bench [--quick] [--runs N] [--places N[,N...]] [--folder KLASÖR]\n"
    "                        [--huge-tiles-only] [--server BAĞLANTI] [--scenarios AD[,AD...]]\n"
    "          karvelo-bench --desks N (--minutes M | --seconds S) --server BAĞLANTI [--places N]\n"
    "                        [--seed S] [--think-ms T] [--folder KLASÖR]\n"
    "          karvelo-bench --faults [--desks N] [--seconds S] [--places N] [--think-ms T]\n"
    "                        [--folder KLASÖR]\n"
    "          karvelo-bench --web [--clients N] [--places N] [--seconds S] [--think-ms T]\n"
    "                        [--server BAĞLANTI] [--folder KLASÖR]\n"
    "          karvelo-bench --help | --version\n"
    "\n"
    "Atlasın pencerelerini ekran dışında sürer ve her yolun süresini altındaki işin yalın maliyetiyle\n"
    "karşılaştırır. Örnek atlaslar ayardaki parolayla (database/password) KLASÖR/<yer sayısı> altına bir\n"
    "kez yazılır ve saklanır (varsayılan KLASÖR: ~/.cache/karvelo-bench; yalnızca kullanıcıya açık).\n"
    "\n"
    "  --quick            az tekrarla, bir dakikadan kısa\n"
    "  --runs N           her ölçümün tekrar sayısı (varsayılan 9, --quick ile 3)\n"
    "  --places N,...     atlasların yer sayıları (varsayılan 100000,2000)\n"
    "  --folder KLASÖR    örnek atlasların klasörü\n"
    "  --huge-tiles-only  yalnızca büyük resimli mozaik ölçümü\n"
    "  --server BAĞLANTI  atlası bir PostgreSQL sunucusunda açar (libpq bağlantı dizesi, parolasız)\n"
    "  --scenarios AD,... yalnızca bu senaryolar (tablodaki adlarıyla; boşluk yerine - de olur)\n"
    "\n"
    "--desks ile sunucudaki atlasa (karvelo_desks_<yer sayısı>) aynı anda N masa bağlanır; her masa\n"
    "düşünerek harf, arama, pafta, çevre görünümü, ekleme, değiştirme ve silme yapar. Sonunda atlas,\n"
    "masalara söylenenlerle karşılaştırılır. Ctrl+C o ana kadarkini yazar.\n"
    "  --desks N          masa sayısı\n"
    "  --minutes M        süre, dakika (ya da --seconds S, saniye; varsayılan 30 saniye)\n"
    "  --places N         atlasın yer sayısı (varsayılan 100000)\n"
    "  --seed S           masaların rastgele seçimlerinin tohumu (varsayılan 1)\n"
    "  --think-ms T       iki iş arası düşünme: T/2 ile 3T ms arası (varsayılan 1000)\n"
    "\n"
    "--faults ile bench kendi birincil sunucusunu ve akış yedeğini başlatır (postgres kullanıcısı ve\n"
    "sunucu programları gerekir) ve masaları (varsayılan 10 masa, her arıza 30 saniye) sırayla bir\n"
    "yeniden başlatmadan, kesilen bağlantıdan, susan ağdan, kilidi tutarken donan bir masadan ve yedeğe\n"
    "geçişten geçirir; her biri için masaların ne zaman yeniden çalıştığını, ne söylendiğini ve atlasın\n"
    "doğrulamasını yazar.\n"
    "\n"
    "--web ile bench atlası kendi web masasıyla (karvelo-web) yalnız okunur sunar ve N tarayıcının\n"
    "yükünü verir: arama, liste sayfası ve pafta resmi; her birinin ortanca, 95. ve 99. yüzdelik\n"
    "süresini ve hataları yazar.\n"
    "  --clients N        aynı anda istemci sayısı (varsayılan 50, en çok 500)\n"
    "  --places N         atlasın yer sayısı (varsayılan 1000000)\n"
    "  --seconds S        süre, saniye (varsayılan 30)\n"
    "  --think-ms T       bir istemcinin iki isteği arası düşünme (varsayılan 250)\n";

// Every argument is an option of the run asked for (flags alone, valued ones followed by their value):
// else the usage error says which one, and the run is not started.
bool knownArguments(const QStringList& args, const QStringList& flags, const QStringList& valued) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (flags.contains(args[i]))
            continue;
        if (valued.contains(args[i]) && i + 1 < args.size()) {
            ++i;
            continue;
        }
        if (valued.contains(args[i]))
            err << args[i] << " bir değer ister.\n";
        else
            err << "Bilinmeyen seçenek: " << args[i] << '\n';
        err << usageText;
        err.flush();
        return false;
    }
    return true;
}

// A whole number from low to high, or the usage error's message.
std::optional<int> countOption(const QString& option, const QString& value, int low, int high) {
    bool ok = false;
    const int n = value.toInt(&ok);
    if (ok && n >= low && n <= high)
        return n;
    err << option << QStringLiteral(" %1 ile %2 arasında bir tam sayı olmalı: ").arg(low).arg(high) << value
        << '\n';
    err.flush();
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered =
            karvelo::platform::answerHelpOrVersion(argc, argv, "karvelo-bench", usageText, KARVELO_VERSION))
        return *answered;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("--memory-probe"))
        return memoryProbe(args[2]);
    if (args.size() == 5 && args[1] == QStringLiteral("--memory-probe"))
        return memoryProbe(args[2], args[3], args[4]);
    if (args.size() == 3 && args[1] == QStringLiteral("--huge-tiles-probe"))
        return hugeTilesProbe(args[2]);
    if (args.size() == 3 && args[1] == QStringLiteral("--hold-add"))
        return karvelo::bench::holdAddCommand(args[2]);
    const QStringList deskOptions{QStringLiteral("--desks"), QStringLiteral("--seconds"),
                                  QStringLiteral("--places"), QStringLiteral("--think-ms"),
                                  QStringLiteral("--folder")};
    if (args.contains(QStringLiteral("--faults"))) {
        if (!knownArguments(args, {QStringLiteral("--faults")}, deskOptions))
            return 2;
        return karvelo::bench::faultsCommand(args);
    }
    if (args.contains(QStringLiteral("--desks"))) {
        if (!knownArguments(args, {},
                            QStringList(deskOptions)
                                << QStringLiteral("--minutes") << QStringLiteral("--seed")
                                << QStringLiteral("--server")))
            return 2;
        return karvelo::bench::desksCommand(args);
    }
    if (args.contains(QStringLiteral("--web"))) {
        if (!knownArguments(args, {QStringLiteral("--web")},
                            {QStringLiteral("--clients"), QStringLiteral("--places"),
                             QStringLiteral("--seconds"), QStringLiteral("--think-ms"),
                             QStringLiteral("--folder"), QStringLiteral("--server")}))
            return 2;
        return karvelo::bench::webCommand(args);
    }
    if (!knownArguments(args, {QStringLiteral("--quick"), QStringLiteral("--huge-tiles-only")},
                        {QStringLiteral("--runs"), QStringLiteral("--places"), QStringLiteral("--folder"),
                         QStringLiteral("--server"), QStringLiteral("--scenarios")}))
        return 2;

    bool quick = args.contains(QStringLiteral("--quick"));
    const bool hugeTilesOnly = args.contains(QStringLiteral("--huge-tiles-only"));
    int runs = quick ? 3 : 9;
    QList<int> sizes{100000, 2000};
    QString base = bench::defaultWorkFolder();
    QString server; // the connection string of a database on the server that may make others
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs")) {
            const std::optional<int> n = countOption(args[i], args[i + 1], 1, 100000);
            if (!n)
                return 2;
            runs = *n;
        }
        if (args[i] == QStringLiteral("--folder"))
            base = args[i + 1];
        if (args[i] == QStringLiteral("--server"))
            server = args[i + 1];
        if (args[i] == QStringLiteral("--scenarios")) {
            // As printed, or with - for every blank ("start-up" has its own).
            for (const QString& s : args[i + 1].split(u','))
                onlyScenarios << s.trimmed() << QString(s).replace(u'-', u' ').trimmed();
        }
        if (args[i] == QStringLiteral("--places")) {
            sizes.clear();
            for (const QString& s : args[i + 1].split(u',')) {
                const std::optional<int> n = countOption(args[i], s, 1, 10'000'000);
                if (!n)
                    return 2;
                sizes << *n;
            }
        }
    }

    std::vector<Result> all;
    struct Memory {
        int places;
        double peakMb, startUpMb, windowsMb, dataMb;
        double ratio() const { return (startUpMb - windowsMb) / dataMb; }
    };
    std::vector<Memory> memory;
    QString serverShown;
    if (!server.isEmpty()) {
        try {
            serverShown = mapdb::PgEngine::describe(server);
        } catch (const mapdb::DbError& e) {
            err << e.message() << '\n';
            return 1;
        }
    }
    const QString password = mapdb::PasswordSetting::read();
    QString tinyServer;
    for (const int places : hugeTilesOnly ? QList<int>() : sizes) {
        const QString folder = QDir(base).filePath(QString::number(places));
        err.flush();
        const QString file = karvelo::bench::sampleAtlasFile(folder, places);
        if (file.isEmpty()) {
            err << "Örnek atlas yazılamadı.\n";
            return 1;
        }
        QString atlasServer;
        if (!server.isEmpty()) {
            const QString name = QStringLiteral("karvelo_bench_%1").arg(places);
            const QString tiny = QStringLiteral("karvelo_bench_tiny");
            if (!bench::ensureServerAtlas(server, name, password, bench::copyFromFile(file, password)) ||
                !bench::ensureServerAtlas(server, tiny, password, tinyServerAtlas(file))) {
                err << "Sunucudaki atlas kurulamadı.\n";
                return 1;
            }
            atlasServer = bench::withDatabase(server, name);
            tinyServer = bench::withDatabase(server, tiny);
        }
        Bench bench(folder, runs, atlasServer);
        std::optional<std::vector<Result>> measured = bench.run(places);
        if (!measured)
            return 1;
        for (Result& r : *measured) {
            if (!r.skipped)
                all.push_back(r);
        }
        QProcess probe;
        QStringList probeArgs{QStringLiteral("--memory-probe"), folder};
        if (!atlasServer.isEmpty())
            probeArgs << atlasServer << tinyServer;
        probe.start(QCoreApplication::applicationFilePath(), probeArgs);
        probe.waitForFinished(300000);
        const QStringList m = QString::fromUtf8(probe.readAllStandardOutput()).simplified().split(u' ');
        if (m.size() == 4)
            memory.push_back({places, m[2].toDouble() / 1024, (m[2].toDouble() - m[0].toDouble()) / 1024,
                              (m[1].toDouble() - m[0].toDouble()) / 1024, m[3].toDouble() / (1024 * 1024)});
    }

    // The mosaic's memory when every tile is a picture of 5,000 by 5,000 pixels.
    double hugeGrowthMb = -1, hugeMs = -1;
    const QString hugeFolder = QDir(base).filePath(QStringLiteral("huge-tiles"));
    if (server.isEmpty() && onlyScenarios.isEmpty() && ensureHugeTileAtlas(hugeFolder)) {
        QProcess probe;
        probe.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--huge-tiles-probe"), hugeFolder});
        probe.waitForFinished(600000);
        const QStringList m = QString::fromUtf8(probe.readAllStandardOutput()).simplified().split(u' ');
        if (m.size() == 3) {
            hugeGrowthMb = (m[1].toDouble() - m[0].toDouble()) / 1024;
            hugeMs = m[2].toDouble();
        }
    }

    const auto grepColumn = [](const Result& r) {
        return r.grep ? QString::number(r.grep->median, 'f', 2) : QStringLiteral("-");
    };
    if (!server.isEmpty())
        out << "server: " << serverShown
            << ", databases karvelo_bench_<places>; cpu ms is this client's processor time only: the "
               "server's own time is not in it\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
               .arg(QStringLiteral("scenario"), -16)
               .arg(QStringLiteral("places"), 8)
               .arg(QStringLiteral("median ms"), 10)
               .arg(QStringLiteral("spread ms"), 18)
               .arg(QStringLiteral("cpu ms"), 8)
               .arg(QStringLiteral("floor ms"), 10)
               .arg(QStringLiteral("ratio"), 7)
               .arg(QStringLiteral("grep ms"), 9);
    for (const Result& r : all) {
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                   .arg(r.scenario, -16)
                   .arg(r.places, 8)
                   .arg(r.measured.median, 10, 'f', 2)
                   .arg(
                       QStringLiteral("%1-%2").arg(r.measured.low, 0, 'f', 2).arg(r.measured.high, 0, 'f', 2),
                       18)
                   .arg(r.cpu.median, 8, 'f', 2)
                   .arg(r.floor.median, 10, 'f', 2)
                   .arg(r.measured.median / r.floor.median, 7, 'f', 2)
                   .arg(grepColumn(r), 9);
    }
    for (const Memory& m : memory) {
        out << QStringLiteral("memory: %1 places: peak resident %2 MB, of it the start-up %3 MB, of that the "
                              "windows' own %4 MB; names and numbers %5 MB; ratio %6\n")
                   .arg(m.places)
                   .arg(m.peakMb, 0, 'f', 1)
                   .arg(m.startUpMb, 0, 'f', 1)
                   .arg(m.windowsMb, 0, 'f', 1)
                   .arg(m.dataMb, 0, 'f', 1)
                   .arg(m.ratio(), 0, 'f', 2);
    }
    if (hugeMs >= 0)
        out << QStringLiteral(
                   "memory: mosaic of nine 5000 x 5000 tiles: peak resident grows by %1 MB; %2 ms\n")
                   .arg(hugeGrowthMb, 0, 'f', 1)
                   .arg(hugeMs, 0, 'f', 0);
    out << '\n';
    for (const Result& r : all) {
        out << QStringLiteral("scenario=%1 places=%2 median_ms=%3 floor_ms=%4 ratio=%5 cpu_ms=%6")
                   .arg(QString(r.scenario).replace(u' ', u'-'))
                   .arg(r.places)
                   .arg(r.measured.median, 0, 'f', 3)
                   .arg(r.floor.median, 0, 'f', 3)
                   .arg(r.measured.median / r.floor.median, 0, 'f', 3)
                   .arg(r.cpu.median, 0, 'f', 3);
        if (r.grep)
            out << QStringLiteral(" grep_ms=%1").arg(r.grep->median, 0, 'f', 3);
        if (!server.isEmpty())
            out << " engine=server";
        out << '\n';
    }
    for (const Memory& m : memory) {
        out << QStringLiteral("scenario=memory places=%1 peak_mb=%2 startup_mb=%3 windows_mb=%4 floor_mb=%5 "
                              "ratio=%6")
                   .arg(m.places)
                   .arg(m.peakMb, 0, 'f', 1)
                   .arg(m.startUpMb, 0, 'f', 1)
                   .arg(m.windowsMb, 0, 'f', 1)
                   .arg(m.dataMb, 0, 'f', 1)
                   .arg(m.ratio(), 0, 'f', 2);
        if (!server.isEmpty())
            out << " engine=server";
        out << '\n';
    }
    if (hugeMs >= 0)
        out << QStringLiteral("scenario=mosaic-huge-tiles growth_mb=%1 median_ms=%2\n")
                   .arg(hugeGrowthMb, 0, 'f', 1)
                   .arg(hugeMs, 0, 'f', 1);
    return 0;
}
