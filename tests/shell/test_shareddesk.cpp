// Many desks on one shared atlas: desks in their own processes add at the same moment through the real
// add button and never share a number; a desk sees another's change at its next fill; a reading desk is
// told it may not change a place; a broken connection and an unreachable server get their messages and
// the next click works again.
#include "support/pgserver.h"
#include "support/serveratlas.h"
#include "support/uifixture.h"

#include "mapdb/database.h"
#include "shell/form2.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"

#include "widgets/imagecontrol.h"
#include "widgets/textbox.h"

#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <QSet>
#include <QTest>

using namespace karvelo;
using namespace karvelo::testing;

namespace {

// How long every desk, in this process and in those it starts, waits for a lock another desk holds: long
// enough that a desk queued behind three others on a loaded machine is still served, not refused.
constexpr int deskWaitMs = 20000;

// A desk in a process of its own, with this test's lock wait.
void startDesk(QProcess& process, const QString& conninfo, const QStringList& args) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/karvelo_test_desk"),
                  QStringList{QString::number(deskWaitMs), conninfo} + args);
}

// A desk in this process whose atlas is on the server.
struct ServerDesk {
    // The fixture already has a Windows object when the connection string arrives. It is replaced
    // after context.server is set, so that this desk's windows are built with the server in place.
    explicit ServerDesk(const QString& conninfo) {
        f.context.server = conninfo;
        f.windows = std::make_unique<shell::Windows>(f.context);
    }
    // False keeps the fixture from making an atlas file, so a place shown on this desk can only
    // come from the server.
    UiFixture f{false};
};

// Gives the konno of each row the search finds, as text and in the order of the rows; no match
// gives an empty list. Callers rely on prefixes that don't overlap to tell one desk's places from
// another's.
QStringList numbersNamed(mapdb::Database& db, const QString& prefix) {
    auto rs = db.OpenRecordset(mapdb::statements::search(prefix, QString()));
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << rs->value(r, rs->columnIndex(QStringLiteral("konno"))).toString();
    return out;
}

} // namespace

class TestSharedDesk : public QObject {
    Q_OBJECT

private:
    // Kept in key=value form, because readingDesk appends a further key to it.
    QString m_atlas;
    // Source of the server copy. sameDeskOnBothEngines reads its file side from a UiFixture of its
    // own, so the two must start from the same places and sheets.
    AtlasFixture m_file;

private Q_SLOTS:
    void initTestCase();
    void sameDeskOnBothEngines();
    void desksAddingAtOnce();
    void desksSeeEachOther();
    void readingDesk();
    void connectionLostBetweenClicks();
    void serverUnreachableAtStart();
};

void TestSharedDesk::initTestCase() {
    KARVELO_TEST_SERVER(server);
    mapdb::Database::setBusyTimeout(deskWaitMs);
    m_file.createSmallAtlas();
    m_atlas = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_desks"));
    QVERIFY(!m_atlas.isEmpty());
    QVERIFY(ensureRole(m_atlas, QStringLiteral("karvelo_masa_okur")));
    QVERIFY(runAsSuperuser(
        m_atlas, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_masa_okur")));
}

void TestSharedDesk::sameDeskOnBothEngines() {
    // One desk on the file, one on the server copy of it: every button shows the same.
    UiFixture onFile;
    ServerDesk onServer(m_atlas);
    shell::Form4* a = onFile.main();
    shell::Form4* b = onServer.f.main();
    QVERIFY(a && b);
    QCOMPARE(b->Text2->text(), a->Text2->text());
    QCOMPARE(b->sheetViewer().Image1->picture().toImage(), a->sheetViewer().Image1->picture().toImage());
    for (int letter = 0; letter < 29; ++letter) {
        QTest::mouseClick(a->placeList().Command1[letter], Qt::LeftButton);
        QTest::mouseClick(b->placeList().Command1[letter], Qt::LeftButton);
        QCOMPARE(listTexts(b), listTexts(a));
        QCOMPARE(b->placeList().Label2->text(), a->placeList().Label2->text());
    }
    typeText(a->placeList().Text6, QStringLiteral("sok"));
    typeText(b->placeList().Text6, QStringLiteral("sok"));
    QCOMPARE(listTexts(b), listTexts(a));
    QVERIFY(pick(a, QStringLiteral("KARAKOL SOKAK")) && pick(b, QStringLiteral("KARAKOL SOKAK")));
    QCOMPARE(b->Text2->text(), a->Text2->text());
    QCOMPARE(b->sheetViewer().Image1->picture().toImage(), a->sheetViewer().Image1->picture().toImage());
    QTest::mouseClick(a->sheetViewer().Command14, Qt::LeftButton);
    QTest::mouseClick(b->sheetViewer().Command14, Qt::LeftButton);
    shell::Form2* ma = onFile.windows->form2();
    shell::Form2* mb = onServer.f.windows->form2();
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(mb->Image1[i]->tag(), ma->Image1[i]->tag());
        QCOMPARE(mb->Image1[i]->picture().toImage(), ma->Image1[i]->picture().toImage());
    }
    QTest::mouseClick(ma->Image1[1], Qt::LeftButton);
    QTest::mouseClick(mb->Image1[1], Qt::LeftButton);
    QCOMPARE(b->Text2->text(), a->Text2->text());
    QCOMPARE(b->sheetViewer().Image1->picture().toImage(), a->sheetViewer().Image1->picture().toImage());
    QTest::mouseClick(a->placeList().Command1[29], Qt::LeftButton);
    QTest::mouseClick(b->placeList().Command1[29], Qt::LeftButton);
    QCOMPARE(listTexts(b), listTexts(a));
    // The forgiving search: names typed without their Turkish letters, or with a slip, abbreviated, with
    // marks, in words of any order.
    for (const QString& typed :
         {QStringLiteral("ataturk"), QStringLiteral("cinar"), QStringLiteral("inonu park"),
          QStringLiteral("karakl"), QStringLiteral("sehit ali cadesi"), QStringLiteral("yokyok"),
          QStringLiteral("atatürk cd."), QStringLiteral("kopru mey"), QStringLiteral("o'nun sk"),
          QStringLiteral("ali sehit cd"), QStringLiteral("sk karakol")}) {
        for (shell::Form4* desk : {a, b}) {
            desk->placeList().Text6->clear();
            typeText(desk->placeList().Text6, typed);
            QTest::keyClick(desk->placeList().Text6, Qt::Key_Return);
        }
        QCOMPARE(listTexts(b), listTexts(a));
        QCOMPARE(b->placeList().Label2->text(), a->placeList().Label2->text());
        QVERIFY2(a->placeList().Label2->text() == (typed == QStringLiteral("yokyok")
                                                       ? QStringLiteral("0 ADET KAYIT BULUNDU")
                                                       : QStringLiteral("1 BENZER KAYIT")),
                 qPrintable(typed + u' ' + a->placeList().Label2->text()));
    }
}

void TestSharedDesk::desksAddingAtOnce() {
    auto db = mapdb::Database::OpenServer(m_atlas, {});
    const long before = db->OpenRecordset(mapdb::statements::allPlaces())->RecordCount();
    constexpr int desks = 4;
    constexpr int each = 12;
    std::vector<std::unique_ptr<QProcess>> running;
    for (int d = 0; d < desks; ++d) {
        auto p = std::make_unique<QProcess>();
        startDesk(*p, m_atlas,
                  {QStringLiteral("add"), QStringLiteral("MASA%1 YERİ").arg(d), QString::number(each)});
        QVERIFY2(p->waitForStarted(), qPrintable(p->errorString()));
        running.push_back(std::move(p));
    }
    for (auto& p : running) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const QStringList boxes =
            QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(boxes.size(), each);
        for (const QString& box : boxes)
            QVERIFY2(box.endsWith(QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ.")),
                     qPrintable(box));
    }
    // Every place arrived, each with its own number, one after the other above the old highest.
    QCOMPARE(db->OpenRecordset(mapdb::statements::allPlaces())->RecordCount(), before + desks * each);
    QSet<QString> numbers;
    for (int d = 0; d < desks; ++d) {
        const QStringList mine = numbersNamed(*db, QStringLiteral("MASA%1 YERİ").arg(d));
        QCOMPARE(mine.size(), each);
        for (const QString& n : mine)
            numbers.insert(n);
    }
    QCOMPARE(numbers.size(), desks * each);
    auto highest = db->OpenRecordset(mapdb::statements::placesByNumberDescending());
    highest->MoveFirst();
    const qlonglong top = highest->Fields(QStringLiteral("konno")).Value().toLongLong();
    for (qlonglong n = top - desks * each + 1; n <= top; ++n)
        QVERIFY2(numbers.contains(QString::number(n)), qPrintable(QString::number(n)));
}

void TestSharedDesk::desksSeeEachOther() {
    QProcess watcher;
    startDesk(watcher, m_atlas, {QStringLiteral("watch")});
    QVERIFY(watcher.waitForStarted());
    const auto nextList = [&] {
        while (!watcher.canReadLine()) {
            if (!watcher.waitForReadyRead(60000))
                return QStringList{QStringLiteral("<yanıt yok>")};
        }
        return QString::fromUtf8(watcher.readLine()).trimmed().split(u'|');
    };
    const QStringList first = nextList();
    QVERIFY(!first.contains(QStringLiteral("KOMŞU MASANIN YERİ")));

    // This desk adds through its own add button; the other process sees it at its next fill.
    ServerDesk here(m_atlas);
    shell::Form4* w = here.f.main();
    QVERIFY(w);
    w->placeList().Text3->setText(QStringLiteral("KOMŞU MASANIN YERİ"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    QCOMPARE(here.f.messages.texts().value(1),
             QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ."));
    watcher.write("\n");
    const QStringList second = nextList();
    QCOMPARE(second.size(), first.size() + 1);
    QVERIFY(second.contains(QStringLiteral("KOMŞU MASANIN YERİ")));
    watcher.closeWriteChannel();
    QVERIFY(watcher.waitForFinished(30000));

    // And the other way round: a change made elsewhere shows at this desk's next fill.
    auto other = mapdb::Database::OpenServer(m_atlas, {});
    QCOMPARE(other->Execute(mapdb::statements::deletePlace(
                 numbersNamed(*other, QStringLiteral("KOMŞU MASANIN")).value(0).toLongLong())),
             1);
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QVERIFY(!listTexts(w).contains(QStringLiteral("KOMŞU MASANIN YERİ")));
}

void TestSharedDesk::readingDesk() {
    // In a libpq connection string the later of two equal keys wins, so this user replaces one
    // already named in m_atlas.
    ServerDesk desk(m_atlas + QStringLiteral(" user=karvelo_masa_okur"));
    shell::Form4* w = desk.f.main();
    QVERIFY(w);
    const QStringList places = listTexts(w);
    QVERIFY(!places.isEmpty());
    w->placeList().Text3->setText(QStringLiteral("OKUR MASANIN YERİ"));
    // Emptied so that the texts below come from the add alone.
    desk.f.messages.shown.clear();
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    const QString told = desk.f.messages.texts().join(u'\n');
    QVERIFY2(told.contains(QStringLiteral("Harita sunucusuna yazılamadı")) &&
                 told.contains(QStringLiteral("değiştirme izni yok")),
             qPrintable(told));
    // Filling again shows that the refused add left no row and that the desk can still read.
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QCOMPARE(listTexts(w), places);
}

void TestSharedDesk::connectionLostBetweenClicks() {
    ServerDesk desk(m_atlas);
    shell::Form4* w = desk.f.main();
    QVERIFY(w);
    const QStringList places = listTexts(w);
    QVERIFY(dropDeskConnections(m_atlas));
    desk.f.messages.shown.clear();
    // The same button is pressed twice: the first click meets the dead connection and reports it,
    // the second must get a new one and show the old list.
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QVERIFY2(desk.f.messages.texts().join(u'\n').contains(QStringLiteral("bağlantı koptu")),
             qPrintable(desk.f.messages.texts().join(u'\n')));
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QCOMPARE(listTexts(w), places);
}

void TestSharedDesk::serverUnreachableAtStart() {
    // libpq takes a host that begins with a slash as a socket directory; this one doesn't exist,
    // so no network is needed to fail.
    ServerDesk desk(QStringLiteral("host=/nonexistent/karvelo dbname=atlas connect_timeout=2"));
    QVERIFY(!desk.f.main());
    const QString told = desk.f.messages.texts().join(u'\n');
    QVERIFY2(told.contains(QStringLiteral("Harita sunucusuna bağlanılamadı")) &&
                 told.contains(QStringLiteral("host=/nonexistent/karvelo dbname=atlas")),
             qPrintable(told));
}

QTEST_MAIN(TestSharedDesk)
#include "test_shareddesk.moc"
