// The web desk over HTTP: the same lists as the desk's window on the file, and the same on the server;
// names as data, never markup; every bound refused with its status and a Turkish reason; nothing written.
#include "support/pgserver.h"
#include "support/serveratlas.h"
#include "support/uifixture.h"

#include "citymap/citymap.h"
#include "mapdb/database.h"
#include "mapdb/namewindow.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "places/placelist.h"
#include "shell/form4.h"
#include "web/webserver.h"
#include "widgets/textbox.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <thread>

using namespace karvelo;
using namespace karvelo::testing;

namespace {

// A web desk on a free loopback port, served from a thread of its own.
class RunningWeb {
public:
    // Port 0 lets the system pick a free port, and bind gives back the one it chose. The thread
    // starts only if bind gave a positive port, so after a failed bind there is nothing to join.
    // The thread's lambda keeps this, so the object has to stay at one address while it serves.
    RunningWeb(web::AtlasOpener open, web::WebLimits limits = {}) : m_server(std::move(open), limits) {
        port = m_server.bind("127.0.0.1", 0);
        if (port > 0)
            m_thread = std::thread([this] { m_server.run(); });
    }
    // The server is stopped before the join because run() holds the thread until then; the other
    // way round the join would wait for a thread that nobody has told to end.
    ~RunningWeb() {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Set once in the constructor, before the thread starts. A value of 0 or less means the bind
    // failed, so the tests check port > 0 before they use it.
    int port = -1;

private:
    web::WebServer m_server;
    // Declared after m_server, so it is built later and destroyed earlier than the server its
    // thread runs on.
    std::thread m_thread;
};

// What a test needs of one HTTP answer, copied out of the client. A status of 0 means that no
// answer came at all, which no comparison with a real status can match.
struct Reply {
    int status = 0;
    QByteArray body;
    httplib::Headers headers;
    // A body that is not a JSON object gives an empty object. Every value read from it is then a
    // default: 0, false or an empty string.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // The client's header map compares names without regard to case. A header that is absent and
    // one that is empty both come back as an empty string.
    std::string header(const char* name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Each call makes a client of its own, so each request has its own connection, which closes on
// return. perClientLimit counts on that when its third request must be a new connection.
Reply get(int port, const std::string& target, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    const httplib::Result r = client.Get(target.c_str(), headers);
    Reply reply;
    // The result is false when the connection or the read failed, after up to 20 seconds for a
    // read. The reply then keeps status 0 and an empty body.
    if (r) {
        reply.status = r->status;
        reply.body = QByteArray::fromStdString(r->body);
        reply.headers = r->headers;
    }
    return reply;
}

// The text goes out as percent-encoded UTF-8: "ÇINAR" becomes "%C3%87INAR". Quotes, blanks, % and
// < are encoded too, so they reach the server as part of the value and not as part of the address.
std::string encoded(const QString& s) {
    return QUrl::toPercentEncoding(s).toStdString();
}

// A list read whole through the web desk's pages of `page` entries: its names and the last label.
struct WebList {
    QStringList names;
    QString label;
    bool similar = false;
};
// The paging parameters are appended with "&", so the target must already carry a "?" and a first
// parameter. The label and the similar flag are taken anew from each page, and the last page's
// remain.
WebList readList(int port, const std::string& target, int page = 7) {
    WebList out;
    for (int first = 0;; first += page) {
        const QJsonObject o =
            get(port, target + "&ilk=" + std::to_string(first) + "&adet=" + std::to_string(page)).json();
        for (const QJsonValue v : o.value(QStringLiteral("yerler")).toArray())
            out.names << v.toObject().value(QStringLiteral("ad")).toString();
        out.label = o.value(QStringLiteral("etiket")).toString();
        out.similar = o.value(QStringLiteral("benzer")).toBool();
        // Two conditions end the reading: the count is final and this page reaches past it. With
        // 13 names and pages of 7, first = 0 gives 7 < 13 and goes on, and first = 7 gives 14 >=
        // 13 and stops. While the count still runs, its number may grow, so it cannot end the loop
        // by itself.
        if (o.value(QStringLiteral("tamam")).toBool() &&
            first + page >= o.value(QStringLiteral("sayi")).toInt())
            break;
        // A failed request reads as an unfinished count, and this bound keeps such a run from
        // going on for ever.
        if (first > 100000)
            break;
    }
    return out;
}

// Written in capitals like the other names, so a search for "<SCRIPT>" finds it. It contains a
// quote as well as angle brackets, which tries the SQL side and the markup side with one name.
const QString hostile = QStringLiteral("<SCRIPT>ALERT('X')</SCRIPT> SOKAK");

// Other tests lean on these rows. Two names begin with Ç, numbers 1 and 6, while number 11 has
// ÇINAR as its second word. Numbers 2 and 13 share a name on different sheets, and sheet 1005
// holds four places. Changing a row here can change counts expected far below.
QList<Place> testPlaces() {
    return {{1, QStringLiteral("ÇINAR SOKAK"), 1005},
            {2, QStringLiteral("ATATÜRK BULVARI"), 1005},
            {3, QStringLiteral("KADIKÖY İSKELESİ"), 905},
            {4, QStringLiteral("İSTİKLAL CADDESİ"), 1006},
            {5, QStringLiteral("IŞIK SOKAK"), 1004},
            {6, QStringLiteral("ÇINARLI PARK"), 1105},
            {7, hostile, 1005},
            {8, QStringLiteral("O'NEIL SOKAK"), 1005},
            {9, QStringLiteral("GÜL SOKAK"), 1006},
            {10, QStringLiteral("ŞEHİT AHMET CADDESİ"), 905},
            {11, QStringLiteral("AHMET ÇINAR SOKAK"), 1004},
            {12, QStringLiteral("ÖĞRETMENLER CADDESİ"), 1500},
            {13, QStringLiteral("ATATÜRK BULVARI"), 1500}};
}

// The neighbourhoods of some places, the twin ATATÜRK BULVARI's among them.
void giveNeighbourhoods(mapdb::Database& db) {
    // The new column and both edits form one transaction, so the atlas gets all of them or none.
    db.BeginTrans();
    db.addNeighbourhoods();
    // These two places alone are given a neighbourhood. The others keep the column empty, which
    // neighbourhoodsGoWithRows checks with GÜL SOKAK.
    for (const auto& [number, neighbourhood] : {std::pair{"2", "MODA"}, {"13", "ACIBADEM"}}) {
        auto place = db.OpenRecordset(mapdb::statements::placeByNumber(QString::fromLatin1(number)));
        place->Edit();
        place->Fields(QLatin1String(mapdb::neighbourhoodColumn)).setValue(QString::fromUtf8(neighbourhood));
        place->Update();
    }
    db.CommitTrans();
}

// Sheet numbers form a grid: one step across adds 1, one step down adds 100. Around 1005 stand
// 905, 906, 1004, 1006 and 1105, while 904, 1104 and 1106 are left out to give the mosaic gaps.
// Sheet 1500 has no neighbour at all.
QList<Sheet> testSheets() {
    QList<Sheet> sheets;
    for (const int n : {905, 906, 1004, 1005, 1006, 1105, 1500})
        sheets.push_back({n, jpegBytes(QSize(100 + n % 100, 80)), gifBytes(QSize(50, 40))});
    return sheets;
}

// A file that cannot be opened gives an empty array, which never equals a real 32-byte SHA-256.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. nothingWritable stays at the end of the tests so that its hash check
// covers every request made before it. A slot ending in _data supplies the rows for the test of
// the same name.
class TestWeb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameListsAsDesk_data();
    void sameListsAsDesk();
    void windowPagesMatchWholeList();
    void searchCountedOnThenForgiven();
    void sheetsAndPlaces();
    void hostileNameIsData();
    void neighbourhoodsGoWithRows();
    void picturesAreCached();
    void boundsRefused_data();
    void boundsRefused();
    void headerFloodRefused();
    void slowClientCutOff();
    void perClientLimit();
    void programTakesReadingRoleOnly();
    void nothingWritable_data();
    void nothingWritable();
    void cleanupTestCase();

private:
    // Owns the desk's window and the atlas file that m_file and several tests' own web desks open.
    std::unique_ptr<UiFixture> m_ui;
    std::unique_ptr<RunningWeb> m_file;
    // Stays null when there is no test server. The loops over both engines skip it then, so the
    // file alone is tested.
    std::unique_ptr<RunningWeb> m_server;
    // The atlas file's hash after all preparation is done; nothingWritable compares against it.
    QByteArray m_hashBefore;
};

void TestWeb::initTestCase() {
    m_ui = std::make_unique<UiFixture>(false);
    m_ui->atlas.create(testPlaces(), testSheets());
    // The neighbourhoods go in through a writing connection, before the hash is taken, so they
    // count as part of the untouched file.
    giveNeighbourhoods(*mapdb::Database::OpenDatabase(
        m_ui->atlas.databasePath(), false, false,
        mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword())));
    // The desk first: its start-up prepares the file's search index, the one write here.
    QVERIFY(m_ui->main());
    const QString path = m_ui->atlas.databasePath();
    // Taken after the desk's start-up and before any web desk opens the file. Taken earlier, the
    // search index would show up as a change and nothingWritable would fail.
    m_hashBefore = fileHash(path);
    const QString connect = mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword());
    // The opener keeps copies of the path and the connect string, because the web desk outlives
    // this function and can call it later from a thread of its own. It passes true as the third
    // argument, for reading, where the writing open above passes false.
    m_file = std::make_unique<RunningWeb>(
        [path, connect] { return mapdb::Database::OpenDatabase(path, false, true, connect); });
    QVERIFY(m_file->port > 0);
    // An empty string means that no server atlas could be made. That is accepted on a machine
    // without a test server and a failure where testServerRequired() says one must be there.
    const QString server = serverAtlasFrom(path, QStringLiteral("web"));
    if (!server.isEmpty()) {
        giveNeighbourhoods(*mapdb::Database::OpenServer(server, QString()));
        m_server = std::make_unique<RunningWeb>(
            [server] { return mapdb::Database::OpenServer(server, QString(), true); });
        QVERIFY(m_server->port > 0);
    } else if (testServerRequired()) {
        QFAIL("No PostgreSQL test server: the ctest fixture pg_server_start did not leave one.");
    }
}

// The web desks stop first, since the atlas file they read belongs to the fixture released last.
void TestWeb::cleanupTestCase() {
    m_file.reset();
    m_server.reset();
    m_ui.reset();
}

void TestWeb::sameListsAsDesk_data() {
    QTest::addColumn<QString>("letter"); // a letter button's caption, or empty for a search
    QTest::addColumn<QString>("search");
    // One row for each caption from index 0 to 28, whether or not the test atlas has places under
    // that letter; the letters without places try the null label.
    for (int i = 0; i < 29; ++i)
        QTest::addRow("letter %s", qPrintable(places::PlaceList::letterCaption(i)))
            << places::PlaceList::letterCaption(i) << QString();
    // The searches cover a leading blank, words out of order, single letters, a quote, markup,
    // plain letters in place of Turkish ones, misspellings, a text without any match, blanks
    // alone, and the SQL wildcards % and _, which must act as the desk takes them. Three blanks
    // still make a search, unlike the empty text that boundsRefused sends.
    for (const char* s : {"ÇINAR", " ÇINAR", "SOKAK ÇINAR", "A B C", "O'NEIL", "<SCRIPT>", "ATATURK",
                          "kadikoy", "ISTKLAL CADESI", "ZZZZZZ", "   ", "%", "_"})
        QTest::addRow("search %s", s) << QString() << QString::fromUtf8(s);
}

void TestWeb::sameListsAsDesk() {
    QFETCH(QString, letter);
    QFETCH(QString, search);
    shell::Form4* desk = m_ui->main();
    places::PlaceList& places = desk->placeList();
    // The desk's label before: a letter without places leaves it, and the web says so with null.
    const QString before = places.Label2->text();
    std::string target;
    if (!letter.isEmpty()) {
        // The button is found by its caption. The loop needs no bound, because the captions in the
        // data rows come from letterCaption itself.
        int index = 0;
        while (places::PlaceList::letterCaption(index) != letter)
            ++index;
        places.Command1[size_t(index)]->click();
        target = "/api/liste?harf=" + encoded(letter);
    } else {
        places.Text6->setText(search);
        places.Command5->click();
        target = "/api/ara?metin=" + encoded(search);
    }
    const QStringList deskNames = listTexts(desk);
    const QString deskLabel = places.Label2->text();

    // The desk's list is taken once and both engines are held to it, so the file and the server
    // must also agree with each other on the order of the names.
    for (RunningWeb* web : {m_file.get(), m_server.get()}) {
        if (!web)
            continue;
        // Pages of 7, the default, make the longer lists come in several requests, so the joints
        // between pages are compared too.
        const WebList got = readList(web->port, target);
        QCOMPARE(got.names, deskNames);
        // An unchanged label alone proves nothing, since two letters can have the same count. Only
        // together with an empty list and a letter row does it mean that the desk left its label
        // alone.
        if (deskLabel == before && deskNames.isEmpty() && !letter.isEmpty())
            QVERIFY(got.label.isEmpty()); // null: the label stays
        else
            QCOMPARE(got.label, deskLabel);
        // The flag must agree with the desk's wording: names found forgivingly are announced as
        // BENZER KAYIT, similar records.
        QCOMPARE(got.similar, deskLabel.endsWith(QStringLiteral(" BENZER KAYIT")));
    }
}

void TestWeb::windowPagesMatchWholeList() {
    // Every list a window as on a large atlas: the pages read by position give the rows read whole.
    const QString path = m_ui->atlas.databasePath();
    const QString connect = mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword());
    web::WebLimits limits;
    limits.windowFrom = 2;
    limits.searchWindowFrom = 2;
    RunningWeb windowed([path, connect] { return mapdb::Database::OpenDatabase(path, false, true, connect); },
                        limits);
    // The targets take in the "*" list, one letter (%C3%87 is Ç), two searches and one sheet, so
    // each way of choosing a list is read through a window.
    for (const std::string target : {"/api/liste?harf=*", "/api/liste?harf=%C3%87", "/api/ara?metin=SOKAK",
                                     "/api/ara?metin=A", "/api/liste?pafta=1005"}) {
        // This web desk has the default limits, and 200 is the longest page allowed, so the
        // thirteen places fit into one answer.
        const WebList whole = readList(m_file->port, target, 200);
        // The sizes put page ends in different spots. The four places of sheet 1005 come as four
        // pages of 1, as 3 and then 1, or as one page of 5 that is not filled.
        for (const int page : {1, 3, 5}) {
            const WebList paged = readList(windowed.port, target, page);
            QCOMPARE(paged.names, whole.names);
            QCOMPARE(paged.label, whole.label);
        }
    }
}

void TestWeb::searchCountedOnThenForgiven() {
    // A search whose window opens before its count ends (here after its first rung): the first answer
    // is the desk's, an empty list still being counted, not the forgiving search; the count goes on at
    // each ask, and only once it ends with nothing are the names found forgivingly given, as the desk
    // gives them then. A broad search counted on so gives the list read whole.
    UiFixture f(false);
    f.atlas.createSmallAtlas();
    {
        auto db = mapdb::Database::OpenDatabase(
            f.atlas.databasePath(), false, false,
            mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
        const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
        // One transaction around some thirty thousand inserts spares a commit for each row.
        db->BeginTrans();
        const std::int32_t sheets[] = {905, 906, 1004, 1005, 1006, 1105};
        int i = 0;
        // The sample numbers are moved up by 100 to leave room for the small atlas's own places.
        // The sheets are dealt out in turn: rows 0 and 6 both go to 905.
        for (const auto& p : citymap::samplePlaces(citymap::City(3), 30000))
            db->Execute({insert, insert, {p.konno + 100, p.konad, sheets[i++ % 6]}});
        // The one place that the misspelt pair below may find. The search writes ATATURK with a
        // plain U and puts the words the other way round, so the exact count ends at nothing.
        db->Execute({insert, insert, {99999, QStringLiteral("ATATÜRK SOKAĞI"), 1005}});
        db->CommitTrans();
    }
    QVERIFY(f.main()); // prepares the file's search index
    const QString path = f.atlas.databasePath();
    const QString connect = mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword());
    const auto open = [path, connect] { return mapdb::Database::OpenDatabase(path, false, true, connect); };
    web::WebLimits limits;
    limits.atlasConnections = 1; // every ask on the connection that counts
    limits.searchWindowFrom = 0; // a window however few names the engine's count bounds it to
    RunningWeb windowed(open, limits);
    RunningWeb whole(open);
    QVERIFY(windowed.port > 0 && whole.port > 0);

    const std::string pair = "/api/ara?metin=" + encoded(QStringLiteral("SOKAĞI ATATURK")) + "&adet=64";
    // The opening time is one setting for the whole process, so it reaches the server's thread as
    // well. With 0 the window opens without waiting for the count to end.
    mapdb::NameWindow::setOpeningMs(0);
    QJsonObject o = get(windowed.port, pair).json();
    // Put back before the first comparison, because a failed QCOMPARE returns from the function
    // and would leave 0 in force for the tests that follow.
    mapdb::NameWindow::setOpeningMs(50);
    QCOMPARE(o.value(QStringLiteral("tamam")).toBool(), false);
    QCOMPARE(o.value(QStringLiteral("sayi")).toInt(), 0);
    QCOMPARE(o.value(QStringLiteral("benzer")).toBool(), false);
    QCOMPARE(o.value(QStringLiteral("etiket")).toString(), QStringLiteral("0 ADET KAYIT BULUNDU"));
    // Each ask carries the count further. The bound of 10000 asks turns a count that never ends
    // into a failed comparison below instead of a hang.
    for (int ask = 0; ask < 10000 && !o.value(QStringLiteral("tamam")).toBool(); ++ask)
        o = get(windowed.port, pair).json();
    QCOMPARE(o.value(QStringLiteral("benzer")).toBool(), true);
    QCOMPARE(o.value(QStringLiteral("etiket")).toString(), QStringLiteral("1 BENZER KAYIT"));
    const QJsonArray rows = o.value(QStringLiteral("yerler")).toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toObject().value(QStringLiteral("ad")).toString(), QStringLiteral("ATATÜRK SOKAĞI"));

    const std::string broad = "/api/ara?metin=" + encoded(QStringLiteral("SOKAK"));
    mapdb::NameWindow::setOpeningMs(0);
    // Asking for 0 entries opens the window and starts the count without reading rows. The result
    // is kept and checked only after the opening time is back at 50, for the same reason as above.
    const bool counting =
        !get(windowed.port, broad + "&adet=0").json().value(QStringLiteral("tamam")).toBool();
    mapdb::NameWindow::setOpeningMs(50);
    QVERIFY(counting);
    // readList goes on while the count is unfinished, so its own requests bring the count to its
    // end.
    const WebList counted = readList(windowed.port, broad, 200);
    const WebList read = readList(whole.port, broad, 200);
    // More than 1000 names take at least six pages of 200, so the comparison covers real paging
    // and cannot pass on a short or empty list.
    QVERIFY(read.names.size() > 1000);
    QCOMPARE(counted.names, read.names);
    QCOMPARE(counted.label, read.label);
}

void TestWeb::sheetsAndPlaces() {
    for (RunningWeb* web : {m_file.get(), m_server.get()}) {
        if (!web)
            continue;
        const QJsonObject sheet = get(web->port, "/api/pafta/1005").json();
        QCOMPARE(sheet.value(QStringLiteral("pafta")).toString(), QStringLiteral("1005"));
        // The neighbours of 1005 follow the grid: 905 is one row up, 1004 and 1006 stand to either
        // side, and 1105 is one row down.
        QCOMPARE(sheet.value(QStringLiteral("yukari")).toInt(), 905);
        QCOMPARE(sheet.value(QStringLiteral("sola")).toInt(), 1004);
        QCOMPARE(sheet.value(QStringLiteral("saga")).toInt(), 1006);
        QCOMPARE(sheet.value(QStringLiteral("asagi")).toInt(), 1105);
        QVERIFY(sheet.value(QStringLiteral("mozaik")).toBool());
        // None of the sheets 1400, 1499, 1501 and 1600 exists, so 1500 has nothing to form a
        // mosaic with.
        QCOMPARE(get(web->port, "/api/pafta/1500").json().value(QStringLiteral("mozaik")).toBool(), false);
        const Reply missing = get(web->port, "/api/pafta/4242");
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.json().value(QStringLiteral("hata")).toString(),
                 QStringLiteral("4242 numaralı pafta atlasta yok."));
        // Nine cells, row by row, with the asked sheet in the middle: 904 to 906, 1004 to 1006,
        // 1104 to 1106. A sheet the atlas lacks keeps its cell as 0, so the position still tells
        // where each picture belongs.
        QCOMPARE(get(web->port, "/api/mozaik/1005").json().value(QStringLiteral("paftalar")).toArray(),
                 (QJsonArray{0, 905, 906, 1004, 1005, 1006, 0, 1105, 0}));
        // A place is found by its name together with its sheet. The apostrophe has to arrive as a
        // plain character of the name, not as the end of an SQL string.
        const QJsonObject place =
            get(web->port, "/api/yer?pafta=1005&ad=" + encoded(QStringLiteral("O'NEIL SOKAK"))).json();
        QCOMPARE(place.value(QStringLiteral("no")).toString(), QStringLiteral("8"));
        QCOMPARE(get(web->port, "/api/yer/4").json().value(QStringLiteral("ad")).toString(),
                 QStringLiteral("İSTİKLAL CADDESİ"));
        QCOMPARE(get(web->port, "/api/yer/99").status, 404);
        QCOMPARE(get(web->port, "/api/atlas").json().value(QStringLiteral("baslik")).toString(),
                 QStringLiteral("MIRSOLVAN/TELMORA"));
    }
}

void TestWeb::hostileNameIsData() {
    const Reply r = get(m_file->port, "/api/ara?metin=" + encoded(QStringLiteral("<SCRIPT>")));
    QCOMPARE(r.header("Content-Type"), std::string("application/json; charset=utf-8"));
    QCOMPARE(r.header("X-Content-Type-Options"), std::string("nosniff"));
    // On an empty list, at(0) gives an undefined value and then an empty name, so a search without
    // a match fails the comparison and does not crash.
    QCOMPARE(r.json()
                 .value(QStringLiteral("yerler"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("ad"))
                 .toString(),
             hostile);
    // The page holds no name at all, and allows only its own scripts.
    const Reply page = get(m_file->port, "/yer/7");
    // Number 7 is the place with the hostile name, so this is the page where the name would appear
    // if the server wrote it into the markup.
    QCOMPARE(page.status, 200);
    QVERIFY(!page.body.contains("ALERT"));
    // An inline script block would open with exactly this tag; a script loaded by its address
    // carries an attribute and is not matched.
    QVERIFY(!page.body.contains("<script>"));
    const std::string csp = page.header("Content-Security-Policy");
    QVERIFY(csp.find("default-src 'self'") != std::string::npos);
    QVERIFY(csp.find("unsafe-inline") == std::string::npos);
    QCOMPARE(get(m_file->port, "/static/karvelo.js").header("Content-Type"),
             std::string("text/javascript; charset=utf-8"));
}

void TestWeb::neighbourhoodsGoWithRows() {
    // A place's neighbourhood goes with its row, on both engines, and a row without one has none.
    for (const RunningWeb* web : {m_file.get(), m_server.get()}) {
        if (!web)
            continue;
        // Both ATATÜRK BULVARI rows match, numbers 2 and 13, each with a neighbourhood of its own.
        const QJsonArray rows = get(web->port, "/api/ara?metin=" + encoded(QStringLiteral("BULVARI")))
                                    .json()
                                    .value(QStringLiteral("yerler"))
                                    .toArray();
        QCOMPARE(rows.size(), 2);
        QStringList around;
        for (const QJsonValue& row : rows)
            around << row[QStringLiteral("mahalle")].toString();
        // The two rows have the same name, so the test does not rely on which comes first and
        // compares the neighbourhoods sorted.
        around.sort();
        QCOMPARE(around, (QStringList{QStringLiteral("ACIBADEM"), QStringLiteral("MODA")}));
        const QJsonObject alone = get(web->port, "/api/ara?metin=" + encoded(QStringLiteral("GÜL")))
                                      .json()
                                      .value(QStringLiteral("yerler"))
                                      .toArray()
                                      .at(0)
                                      .toObject();
        QCOMPARE(alone.value(QStringLiteral("ad")).toString(), QStringLiteral("GÜL SOKAK"));
        // The key itself must be absent; an empty string or a null would fail here.
        QVERIFY(!alone.contains(QStringLiteral("mahalle")));
    }
}

void TestWeb::picturesAreCached() {
    const Reply sheet = get(m_file->port, "/resim/1005");
    QCOMPARE(sheet.status, 200);
    QCOMPARE(sheet.header("Content-Type"), std::string("image/jpeg"));
    QVERIFY(sheet.header("Cache-Control").find("max-age") != std::string::npos);
    const std::string etag = sheet.header("ETag");
    QVERIFY(!etag.empty());
    // Sending the tag back asks whether the picture has changed. The answer must be 304 with no
    // body, so the picture is not sent twice.
    const Reply again = get(m_file->port, "/resim/1005", {{"If-None-Match", etag}});
    QCOMPARE(again.status, 304);
    QVERIFY(again.body.isEmpty());
    const Reply tile = get(m_file->port, "/resim/1005/kucuk");
    QCOMPARE(tile.header("Content-Type"), std::string("image/gif"));
    // The two pictures of one sheet must not share a tag, so a tag made from the sheet's number
    // alone would fail.
    QVERIFY(tile.header("ETag") != etag);
    QCOMPARE(get(m_file->port, "/resim/777").status, 404);
}

void TestWeb::boundsRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // At 3015 characters the whole address is too long, and that is refused before the search text
    // is looked at. The next row is one character over the text's limit but only 1016 characters
    // in all, so it meets the limit of 1000 for the text instead.
    QTest::addRow("long target") << QStringLiteral("/api/ara?metin=") + QString(3000, u'A') << 414
                                 << QStringLiteral("İstenen adres çok uzun.");
    QTest::addRow("long search") << QStringLiteral("/api/ara?metin=") + QString(1001, u'A') << 414
                                 << QStringLiteral("Arama metni en çok 1000 karakter olabilir.");
    QTest::addRow("empty search") << QStringLiteral("/api/ara?metin=") << 400
                                  << QStringLiteral("Arama metni boş.");
    // 201 is one more than the longest page, so it pins down the upper end of the range.
    QTest::addRow("page too long") << QStringLiteral("/api/liste?harf=A&adet=201") << 400
                                   << QStringLiteral("\"adet\" 0 ile 200 arasında bir sayı olmalı.");
    QTest::addRow("negative first") << QStringLiteral("/api/liste?ilk=-1") << 400
                                    << QStringLiteral("\"ilk\" 0 ile 1000000000 arasında bir sayı olmalı.");
    QTest::addRow("no such letter") << QStringLiteral("/api/liste?harf=Q") << 400
                                    << QStringLiteral("Böyle bir harf düğmesi yok.");
    // 1e3 would be 1000 if read as a floating-point number; only a plain whole number is accepted.
    QTest::addRow("sheet not a number") << QStringLiteral("/api/liste?pafta=1e3") << 400
                                        << QStringLiteral("Pafta numarası bir tam sayı olmalı.");
    // The paths that climb out of the folder, name an atlas file or name an unknown asset get the
    // same 404 and the same words, so the answer does not tell whether such a file exists.
    QTest::addRow("a file's path") << QStringLiteral("/static/../../etc/passwd") << 404
                                   << QStringLiteral("Bu adreste bir sayfa yok.");
    QTest::addRow("an atlas's path") << QStringLiteral("/Krv.mdb") << 404
                                     << QStringLiteral("Bu adreste bir sayfa yok.");
    QTest::addRow("unknown asset") << QStringLiteral("/static/index.html") << 404
                                   << QStringLiteral("Bu adreste bir sayfa yok.");
}

void TestWeb::boundsRefused() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, message);
    const Reply r = get(m_file->port, target.toStdString());
    QCOMPARE(r.status, status);
    // Addresses under /api/ give their reason as JSON under "hata"; the others give it as plain
    // text, trimmed here of blanks and line ends around it.
    const QString told = target.startsWith(QStringLiteral("/api/"))
                             ? r.json().value(QStringLiteral("hata")).toString()
                             : QString::fromUtf8(r.body).trimmed();
    QCOMPARE(told, message);
}

void TestWeb::headerFloodRefused() {
    httplib::Headers many;
    // Each header line is about 75 bytes, short in itself, but 400 of them come to nearly 30,000
    // bytes. It is their sum that must be refused.
    for (int i = 0; i < 400; ++i)
        many.emplace("X-Dolgu-" + std::to_string(i), std::string(60, 'x'));
    const Reply r = get(m_file->port, "/api/atlas", many);
    QCOMPARE(r.status, 431);
    QCOMPARE(r.json().value(QStringLiteral("hata")).toString(),
             QStringLiteral("İsteğin başlıkları çok uzun."));
}

void TestWeb::slowClientCutOff() {
    // A client that starts a request and never ends it is cut off by the request's deadline, however
    // often it sends a byte.
    const QString path = m_ui->atlas.databasePath();
    const QString connect = mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword());
    web::WebLimits limits;
    // Half a second keeps the test short; the deadline covers the request as a whole and not a
    // single read.
    limits.requestTime = std::chrono::milliseconds(500);
    RunningWeb web([path, connect] { return mapdb::Database::OpenDatabase(path, false, true, connect); },
                   limits);
    QTcpSocket slow;
    slow.connectToHost(QStringLiteral("127.0.0.1"), quint16(web.port));
    QVERIFY(slow.waitForConnected(5000));
    // The blank line that ends the headers is never sent, so the request stays incomplete whatever
    // follows.
    slow.write("GET /api/atlas HTTP/1.1\r\nHost: x\r\n");
    QVERIFY(slow.waitForBytesWritten(5000));
    QByteArray answer;
    // One header byte at a time, each well inside any per-read timeout, until the server answers.
    for (int i = 0; i < 200 && slow.state() == QAbstractSocket::ConnectedState; ++i) {
        slow.write("X");
        slow.flush();
        if (slow.waitForReadyRead(100))
            answer += slow.readAll();
        // The end of the answer's headers can arrive before its body. Waiting for the disconnect
        // lets the rest come in, and the read after the loop collects it.
        if (answer.contains("\r\n\r\n") && slow.waitForDisconnected(5000))
            break;
    }
    answer += slow.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
    QVERIFY(answer.contains(QStringLiteral("İstek zamanında gelmedi").toUtf8()));
}

void TestWeb::perClientLimit() {
    const QString path = m_ui->atlas.databasePath();
    const QString connect = mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword());
    web::WebLimits limits;
    limits.perAddress = 2;
    // Long enough that the two idle connections are still open, and still counted, when the third
    // one comes.
    limits.keepAlive = std::chrono::seconds(30);
    RunningWeb web([path, connect] { return mapdb::Database::OpenDatabase(path, false, true, connect); },
                   limits);
    // Two connections held open, each after one answered request.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(web.port));
        QVERIFY(held.back()->waitForConnected(5000));
        held.back()->write("GET /api/atlas HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray got;
        // TELMORA stands in the atlas's title, so its arrival shows that the body has come and the
        // connection is now idle. If nothing comes for 5 seconds the loop ends and the status
        // check fails.
        while (!got.contains("TELMORA") && held.back()->waitForReadyRead(5000))
            got += held.back()->readAll();
        QVERIFY(got.startsWith("HTTP/1.1 200"));
    }
    const Reply third = get(web.port, "/api/atlas");
    QCOMPARE(third.status, 429);
    QCOMPARE(third.json().value(QStringLiteral("hata")).toString(),
             QStringLiteral("Bu adresten aynı anda çok fazla bağlantı var; biraz sonra yeniden deneyin."));
    QVERIFY(!third.header("Retry-After").empty());
    // Destroying the sockets closes both connections. The server notices this in its own time, so
    // the next line repeats the request until it is let in.
    held.clear();
    QTRY_COMPARE(get(web.port, "/api/atlas").status, 200);
}

void TestWeb::programTakesReadingRoleOnly() {
    KARVELO_TEST_SERVER(testServer);
    const QString atlas = serverAtlasFrom(m_ui->atlas.databasePath(), QStringLiteral("web_roles"));
    QVERIFY(!atlas.isEmpty());
    QVERIFY(ensureRole(atlas, QStringLiteral("karvelo_web_okur")));
    QVERIFY(ensureRole(atlas, QStringLiteral("karvelo_web_yazar")));
    // Both roles may read every table; the second may also change konum. That right on a single
    // table is the whole difference between them, and it must be enough for the refusal.
    QVERIFY(
        runAsSuperuser(atlas, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO "
                                             "karvelo_web_okur, karvelo_web_yazar;"
                                             "GRANT INSERT, UPDATE, DELETE ON konum TO karvelo_web_yazar;")));
    // A role that may change places is refused at the start, with a word on why.
    QProcess writer;
    writer.start(QStringLiteral(KARVELO_WEB_PROGRAM),
                 {QStringLiteral("--server"), atlas + QStringLiteral(" user=karvelo_web_yazar"),
                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    QVERIFY(exitedWithin(writer, 30000));
    QCOMPARE(writer.exitCode(), 1);
    QVERIFY2(QString::fromUtf8(writer.readAllStandardError())
                 .contains(QStringLiteral("yalnız okuyabilen bir rolle")),
             "no reason given");
    // The reading role serves.
    QProcess reader;
    // waitForReadyRead watches the current read channel, which is standard output by default. The
    // program announces its address on standard error, so without this the loop below would not
    // wake for it.
    reader.setReadChannel(QProcess::StandardError);
    reader.start(QStringLiteral(KARVELO_WEB_PROGRAM),
                 {QStringLiteral("--server"), atlas + QStringLiteral(" user=karvelo_web_okur"),
                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    QVERIFY(reader.waitForStarted(10000));
    QByteArray said;
    // The announcement may come in pieces, so they are gathered until the word that follows the
    // address has arrived.
    while (!said.contains("adresinde") && reader.waitForReadyRead(30000))
        said += reader.readAllStandardError();
    said += reader.readAllStandardError();
    // The program was told to listen on port 0, so the port the system gave it is known from this
    // text alone.
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/")).match(QString::fromUtf8(said));
    QVERIFY2(port.hasMatch(), said.constData());
    QVERIFY(!said.contains("password"));
    const Reply r = get(port.captured(1).toInt(), "/api/liste?harf=%C3%87&adet=5");
    // The two are ÇINAR SOKAK and ÇINARLI PARK; AHMET ÇINAR SOKAK is listed under A.
    QCOMPARE(r.json().value(QStringLiteral("etiket")).toString(), QStringLiteral("2 ADET KAYIT BULUNDU"));
    reader.terminate();
    QVERIFY(exitedWithin(reader, 10000));
    // Being asked to terminate must lead to an orderly end with code 0, not to a death by the
    // signal.
    QCOMPARE(reader.exitCode(), 0);
}

void TestWeb::nothingWritable_data() {
    QTest::addColumn<QString>("method");
    for (const char* m : {"POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        QTest::newRow(m) << QString::fromLatin1(m);
}

void TestWeb::nothingWritable() {
    QFETCH(QString, method);
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_file->port));
    QVERIFY(s.waitForConnected(5000));
    // Written straight to a socket, since the get helper can send no other method. The body is
    // konad=XYZ, whose 9 bytes match the Content-Length, so the request is well formed and the
    // method is the reason for the refusal.
    s.write(method.toLatin1() + " /api/yer/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nkonad=XYZ");
    QByteArray answer;
    // Reads until the server closes the connection or nothing has come for 5 seconds.
    while (s.waitForReadyRead(5000))
        answer += s.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 405"), answer.constData());
    QVERIFY(answer.contains("Allow: GET, HEAD"));
    QVERIFY(answer.contains(QStringLiteral("Bu atlas yalnız okunur").toUtf8()));
    // After every request of this suite, the file is byte for byte as it was.
    QCOMPARE(fileHash(m_ui->atlas.databasePath()), m_hashBefore);
}

// Makes the application object that the desk's widgets need and runs the slots of TestWeb. The
// generated file is included below because a class with Q_OBJECT in a .cpp file needs its
// meta-object code in the same file.
QTEST_MAIN(TestWeb)
#include "test_web.moc"
