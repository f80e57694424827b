// What a desk meets on a shared atlas: a server it cannot reach, a password it gets wrong, a database
// without an atlas, a connection that breaks off between two clicks, a role that may only read. Each
// gives its own Turkish message naming the server and never the password, writes nothing half, and the
// next action tries again.
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/pgengine.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

// A role that signs in with a password: the test server asks these roles for one (scram-sha-256).
const QString secret = QStringLiteral("gizli-Şifre-81");

DbFailure failureOf(const std::function<void()>& action, QString* message = nullptr) {
    try {
        action();
    } catch (const DbError& e) {
        if (message)
            *message = e.message();
        return e.failure();
    }
    return DbFailure::Statement;
}

QString withUser(const QString& conninfo, const QString& user) {
    return conninfo + QStringLiteral(" user=") + user;
}

void addPlace(Database& db, qlonglong number, const QString& name) {
    db.BeginTrans();
    auto table = db.OpenRecordset(QString::fromLatin1(statements::placeTable));
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(number);
    table->Fields(QStringLiteral("konad")).setValue(name);
    table->Fields(QStringLiteral("konres")).setValue(1005);
    table->Update();
    db.CommitTrans();
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT

private:
    QString m_server;
    QString m_atlas;
    AtlasFixture m_file;

private Q_SLOTS:
    void initTestCase();
    void unreachable();
    void connectionStrings_data();
    void connectionStrings();
    void passwords();
    void noAtlasInDatabase();
    void connectionLostBetweenClicks();
    void connectionLostInsideAdd();
    void readingDeskMayNotChange();
    void editingDeskRights();
    void olderRuleRebuilt();
};

void TestServerFaults::initTestCase() {
    KARVELO_TEST_SERVER(server);
    m_server = server;
    Database::setBusyTimeout(500);
    m_file.createSmallAtlas();
    m_atlas = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_faults"));
    QVERIFY(!m_atlas.isEmpty());
    // Roles as the README sets them up: one that may read, one that may also change places, and one that
    // must give a password.
    for (const char* role : {"karvelo_okur", "karvelo_yazar", "karvelo_parolali"})
        QVERIFY(ensureRole(m_atlas, QString::fromLatin1(role)));
    QVERIFY(runAsSuperuser(
        m_atlas, QStringLiteral("ALTER ROLE karvelo_parolali PASSWORD '%1';"
                                "GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_okur, karvelo_yazar, "
                                "karvelo_parolali;"
                                "GRANT INSERT, UPDATE, DELETE ON konum TO karvelo_yazar;"
                                "GRANT USAGE ON SEQUENCE konum_id_seq TO karvelo_yazar;"
                                "GRANT UPDATE ON karvelo_change TO karvelo_yazar;")
                     .arg(secret)));
}

void TestServerFaults::unreachable() {
    QString message;
    const QString nowhere = QStringLiteral("host=/nonexistent/karvelo dbname=atlas connect_timeout=2");
    QCOMPARE(failureOf([&] { Database::OpenServer(nowhere, secret); }, &message), DbFailure::Unreachable);
    QVERIFY2(message.startsWith(QStringLiteral("Harita sunucusuna bağlanılamadı")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("host=/nonexistent/karvelo dbname=atlas")));
    QVERIFY(!message.contains(secret));
    // A database the server does not have.
    QCOMPARE(failureOf([&] { Database::OpenServer(m_server + QStringLiteral(" dbname=karvelo_yok"), {}); },
                       &message),
             DbFailure::Missing);
    QVERIFY(message.contains(QStringLiteral("dbname=karvelo_yok")));
}

void TestServerFaults::connectionStrings_data() {
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("forbidden");
    QTest::newRow("password keyword")
        << QStringLiteral("host=/tmp dbname=atlas password=açık-parola") << QStringLiteral("açık-parola");
    QTest::newRow("password in a URI")
        << QStringLiteral("postgresql://masa:uri-parolası@localhost/atlas") << QStringLiteral("uri-parolası");
    QTest::newRow("unreadable") << QStringLiteral("host=/tmp dbname=atlas bozuk-parola")
                                << QStringLiteral("bozuk-parola");
}

void TestServerFaults::connectionStrings() {
    QFETCH(QString, conninfo);
    QFETCH(QString, forbidden);
    QString message;
    QCOMPARE(failureOf([&] { Database::OpenServer(conninfo, {}); }, &message), DbFailure::NotADatabase);
    QVERIFY2(!message.contains(forbidden), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("bağlantı dizesi")));
}

void TestServerFaults::passwords() {
    const QString desk = withUser(m_atlas, QStringLiteral("karvelo_parolali"));
    QString message;
    // No password anywhere, then a wrong one: the same message, naming the server and user, never the
    // password.
    QCOMPARE(failureOf([&] { Database::OpenServer(desk, {}); }, &message), DbFailure::WrongPassword);
    QCOMPARE(failureOf([&] { Database::OpenServer(desk, QStringLiteral("yanlış-parola")); }, &message),
             DbFailure::WrongPassword);
    QVERIFY2(message.contains(QStringLiteral("kullanıcı adını ya da parolayı")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("user=karvelo_parolali")));
    QVERIFY(!message.contains(QStringLiteral("yanlış-parola")));
    // The password setting, offered when the server asks.
    QCOMPARE(Database::OpenServer(desk, secret)->OpenRecordset(statements::allPlaces())->RecordCount(),
             Database::OpenServer(m_atlas, {})->OpenRecordset(statements::allPlaces())->RecordCount());
    // libpq's own password file wins: the setting is never sent when the file already answered.
    QTemporaryDir dir;
    QFile pgpass(dir.filePath(QStringLiteral("pgpass")));
    QVERIFY(pgpass.open(QIODevice::WriteOnly));
    pgpass.write(QStringLiteral("*:*:*:karvelo_parolali:%1\n").arg(secret).toUtf8());
    pgpass.close();
    pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString withFile = desk + QStringLiteral(" passfile=") + pgpass.fileName();
    QVERIFY(Database::OpenServer(withFile, QStringLiteral("yanlış-parola"))
                ->OpenRecordset(statements::overviewSheet())
                ->RecordCount() == 1);
}

void TestServerFaults::noAtlasInDatabase() {
    const QString empty = freshDatabase(QStringLiteral("karvelo_bos"));
    QString message;
    QCOMPARE(failureOf([&] { Database::OpenServer(empty, {}); }, &message), DbFailure::NotADatabase);
    QVERIFY2(message.contains(QStringLiteral("bir atlas yok")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("dbname=karvelo_bos")));
}

void TestServerFaults::connectionLostBetweenClicks() {
    auto db = Database::OpenServer(m_atlas, {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    QVERIFY(dropDeskConnections(m_atlas));
    QString message;
    QCOMPARE(failureOf([&] { db->OpenRecordset(statements::allPlaces()); }, &message), DbFailure::Lost);
    QVERIFY2(message.contains(QStringLiteral("bağlantı koptu")), qPrintable(message));
    // The next click connects again.
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::connectionLostInsideAdd() {
    auto db = Database::OpenServer(m_atlas, {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    db->BeginTrans();
    auto table = db->OpenRecordset(QString::fromLatin1(statements::placeTable));
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(qlonglong(900));
    table->Fields(QStringLiteral("konad")).setValue(QStringLiteral("YARIM KALAN YER"));
    table->Fields(QStringLiteral("konres")).setValue(1005);
    table->Update();
    QVERIFY(dropDeskConnections(m_atlas));
    QString message;
    QCOMPARE(failureOf([&] { db->CommitTrans(); }, &message), DbFailure::Lost);
    QVERIFY2(message.contains(QStringLiteral("değişiklik kaydedilmedi")), qPrintable(message));
    db->Rollback();
    // Nothing of it was written, and the next add goes through.
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
    addPlace(*db, 901, QStringLiteral("TAMAM OLAN YER"));
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places + 1);
    QCOMPARE(db->OpenRecordset(statements::search(QString(), QStringLiteral("YARIM")))->RecordCount(), 0L);
    QCOMPARE(db->Execute(statements::deletePlace(901)), 1);
}

void TestServerFaults::readingDeskMayNotChange() {
    auto db = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_okur")), {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    QVERIFY(places > 0);
    QVERIFY(
        !db->OpenRecordset(statements::overviewSheet())->Fields(QStringLiteral("resim")).toBytes().isEmpty());
    QString message;
    QCOMPARE(failureOf([&] { addPlace(*db, 910, QStringLiteral("OKURUN YERİ")); }, &message),
             DbFailure::ReadOnly);
    QVERIFY2(message.contains(QStringLiteral("değiştirme izni yok")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("user=karvelo_okur")));
    db->Rollback();
    QCOMPARE(failureOf([&] { db->Execute(statements::deletePlace(1)); }), DbFailure::ReadOnly);
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::editingDeskRights() {
    // The editing desk's rights are enough for every change the atlas makes.
    auto db = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_yazar")), {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    addPlace(*db, 920, QStringLiteral("YAZARIN YERİ"));
    auto found = db->OpenRecordset(statements::placeByNumber(QStringLiteral("920")));
    QCOMPARE(found->RecordCount(), 1L);
    found->Edit();
    found->Fields(QStringLiteral("konad")).setValue(QStringLiteral("YAZARIN YENİ YERİ"));
    found->Update();
    QCOMPARE(db->OpenRecordset(statements::search(QStringLiteral("YENİ YER"), QString()))->RecordCount(), 1L);
    QCOMPARE(db->Execute(statements::deletePlace(920)), 1);
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::olderRuleRebuilt() {
    // An atlas made under an older comparison rule, its keys as that rule made them (here: none): the first
    // desk that may write makes them again, and the order is the rule's once more.
    const QString old = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_eski_kural"));
    QVERIFY(
        runAsSuperuser(old, QStringLiteral("UPDATE karvelo_info SET value = 1 WHERE name = 'rule';"
                                           "DELETE FROM karvelo_char WHERE cp < 128;"
                                           "UPDATE konum SET konad_key = '\\x'::bytea, konad_fold = NULL;"
                                           "GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_okur;")));
    auto reader = Database::OpenServer(withUser(old, QStringLiteral("karvelo_okur")), {});
    QVERIFY(!reader->IntegrityCheck().isEmpty());
    auto db = Database::OpenServer(old, {});
    QCOMPARE(db->IntegrityCheck(), QStringList());
    auto file =
        Database::OpenDatabase(m_file.databasePath(), false, true,
                               QStringLiteral(";pwd=") + karvelo::mapdb::PasswordSetting::defaultPassword());
    const auto names = [](Database& d, const Statement& s) {
        auto rs = d.OpenRecordset(s);
        QStringList out;
        for (int r = 0; r < rs->rowCount(); ++r)
            out << rs->text(r, rs->columnIndex(QStringLiteral("konad")));
        return out;
    };
    QCOMPARE(names(*db, statements::allPlaces()), names(*file, statements::allPlaces()));
    QCOMPARE(names(*db, statements::search(QString(), QStringLiteral("SOK"))),
             names(*file, statements::search(QString(), QStringLiteral("SOK"))));
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_serverfaults.moc"
