// Where the program finds its atlas: its own folder, the database/file setting, the user's data folder,
// the system's; and an atlas it may only read, which refuses every change with the read-only message.
#include "support/uifixture.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::shell::Form4;

namespace {

// The places an installed program looks in, each a folder of its own.
struct Places {
    // Removed with its content when the object goes, so a data row never meets files left by the
    // row before it.
    QTemporaryDir root;
    // Joins a path without making anything on disk. lookupOrder makes the folders it needs, and
    // nothingFound relies on there being none.
    QString folder(const QString& name) const { return QDir(root.path()).filePath(name); }
    QString atlas(const QString& name) const {
        return QDir(folder(name)).filePath(QStringLiteral("Krv.mdb"));
    }

    // Every place set here lies under root, which keeps an atlas installed on the machine out of
    // the lookup. The context holds paths alone, so the Places object has to outlive its use.
    widgets::AppContext context(bool withSetting) const {
        widgets::AppContext c;
        c.programFolder = folder(QStringLiteral("program"));
        // The setting names a file, not a folder, and one not called Krv.mdb, so a lookup that put
        // its usual file name into the setting's folder would give a different path.
        if (withSetting)
            c.fileSetting = QDir(folder(QStringLiteral("setting"))).filePath(QStringLiteral("atlas.mdb"));
        c.userDataFolder = folder(QStringLiteral("user"));
        c.systemDataFolders = {folder(QStringLiteral("system1")), folder(QStringLiteral("system2"))};
        c.password = mapdb::PasswordSetting::defaultPassword();
        return c;
    }
};

} // namespace

class TestAtlasPlaces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookupOrder_data();
    void lookupOrder();
    void nothingFound();
    void fileSetting_data();
    void fileSetting();
    void systemAtlasRefusesChanges_data();
    void systemAtlasRefusesChanges();
    void oldSystemAtlasNotOffered();
};

void TestAtlasPlaces::lookupOrder_data() {
    // What lies at each place: "file", "folder", "pipe", "link" (to a regular file elsewhere); the place
    // expected, with whether it opens for reading only.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("own folder first")
        << QStringList{"program:file", "setting:file", "user:file", "system1:file"} << true << "program"
        << false;
    QTest::newRow("then the setting")
        << QStringList{"setting:file", "user:file", "system1:file"} << true << "setting" << false;
    // The setting is on but no "setting:file" is laid out: the set path still has to come back,
    // rather than the user's or the system's atlas that does exist.
    QTest::newRow("a set file is taken, found or not")
        << QStringList{"user:file", "system1:file"} << true << "setting" << false;
    QTest::newRow("then the user's") << QStringList{"user:file", "system1:file"} << false << "user" << false;
    QTest::newRow("the system's last, read only")
        << QStringList{"system1:file", "system2:file"} << false << "system1" << true;
    QTest::newRow("a later system folder") << QStringList{"system2:file"} << false << "system2" << true;
    // The folder is itself called Krv.mdb, so a lookup that asked merely whether the path exists
    // would stop at it.
    QTest::newRow("a folder is no atlas")
        << QStringList{"program:folder", "user:file"} << false << "user" << false;
    // Opening a pipe for reading can block until something writes to it, so the lookup has to
    // judge by the kind of file and move on to system1.
    QTest::newRow("a pipe is no atlas")
        << QStringList{"user:pipe", "system1:file"} << false << "system1" << true;
    QTest::newRow("a link to a file is one")
        << QStringList{"user:link", "system1:file"} << false << "user" << false;
}

void TestAtlasPlaces::lookupOrder() {
    QFETCH(QStringList, present);
    QFETCH(bool, setting);
    QFETCH(QString, expected);
    QFETCH(bool, readOnly);
    Places places;
    const widgets::AppContext context = places.context(setting);
    // Used both for laying out the files and for the expected result, so the two cannot disagree
    // about where a place is.
    const auto pathOf = [&](const QString& where) {
        return where == QLatin1String("setting") ? context.fileSetting : places.atlas(where);
    };
    for (const QString& item : present) {
        const QString where = item.section(u':', 0, 0), kind = item.section(u':', 1);
        const QString path = pathOf(where);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == QLatin1String("file")) {
            // Left empty on purpose: the test asks which path is chosen and opens no database.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // The target lies directly under root, outside the folders looked in, so it can be
            // reached through the link alone. It is made before the link, which therefore does not
            // dangle.
            const QString target = places.folder(QStringLiteral("elsewhere.mdb"));
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(QFile::link(target, path));
        }
    }
    const widgets::AtlasFile found = context.atlasFile();
    QCOMPARE(found.path, pathOf(expected));
    QCOMPARE(found.readOnly, readOnly);
    QCOMPARE(context.databasePath(), pathOf(expected));
}

// No atlas anywhere: the user is told every place looked in, and nothing is made at any of them.
void TestAtlasPlaces::nothingFound() {
    Places places;
    const widgets::AppContext context = places.context(false);
    try {
        context.openDatabase();
        QFAIL("opened an atlas that is nowhere");
    } catch (const mapdb::DbError& e) {
        QCOMPARE(e.failure(), mapdb::DbFailure::Missing);
        // The order is part of the check, since the message lists the places line by line as they
        // were tried. There is no setting in it because the context was built without one.
        const QStringList looked{
            places.atlas(QStringLiteral("program")), places.atlas(QStringLiteral("user")),
            places.atlas(QStringLiteral("system1")), places.atlas(QStringLiteral("system2"))};
        QCOMPARE(e.message(),
                 QStringLiteral("Harita veritabanı bulunamadı:\r\n") + looked.join(QStringLiteral("\r\n")));
    }
    // Neither a database nor a parent folder may be left behind by the failed opening.
    QVERIFY(QDir(places.root.path()).isEmpty());
}

void TestAtlasPlaces::fileSetting_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // "HOME/..." for a path under the user's home
    // The null string means that no key is written at all; fileSetting() tells it from a value by
    // isNull().
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("absolute") << "/srv/atlas/Krv.mdb"
                              << "/srv/atlas/Krv.mdb";
    QTest::newRow("from home") << "~/atlas/Krv.mdb"
                               << "HOME/atlas/Krv.mdb";
    // A relative path counts from the home folder, not from the current one, and is tidied:
    // atlas/../ofis becomes ofis.
    QTest::newRow("relative") << "atlas/../ofis/Krv.mdb"
                              << "HOME/ofis/Krv.mdb";
    QTest::newRow("blanks around") << "  /srv/Krv.mdb  "
                                   << "/srv/Krv.mdb";
}

void TestAtlasPlaces::fileSetting() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("Karvelo.conf")), QSettings::IniFormat);
    if (!value.isNull())
        settings.setValue(QString::fromLatin1(mapdb::FileSetting::key), value);
    // The home folder is known only at run time, so the rows carry the word HOME; rows without it
    // pass through unchanged.
    expected.replace(QStringLiteral("HOME"), QDir::homePath());
    QCOMPARE(mapdb::FileSetting::read(settings), expected);
}

void TestAtlasPlaces::systemAtlasRefusesChanges_data() {
    QTest::addColumn<int>("button"); // 6 add, 4 rename, 7 delete
    QTest::newRow("add") << 6;
    QTest::newRow("rename") << 4;
    QTest::newRow("delete") << 7;
}

// The package's atlas opens for reading, whoever runs the program: every change is refused with the
// read-only message, after the usual question, and the file keeps every place.
void TestAtlasPlaces::systemAtlasRefusesChanges() {
    QFETCH(int, button);
    UiFixture f;
    // The fixture's atlas must not be found in the program folder, where it would open for
    // writing. An empty folder takes that place and the atlas's own folder is handed over as a
    // system one. The file's permissions are not touched: the refusal comes from where the atlas
    // was found.
    QTemporaryDir empty;
    f.context.programFolder = empty.path();
    f.context.systemDataFolders = {f.atlas.folder()};
    Form4* w = f.main();
    QVERIFY(w);
    QCOMPARE(w->placeList().List1->ListCount(), 8);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    w->placeList().Text3->setText(QStringLiteral("YENİ YER"));
    auto& list = w->placeList();
    QTest::mouseClick(button == 6   ? list.Command6
                      : button == 4 ? list.Command4
                                    : list.Command7,
                      Qt::LeftButton);
    // Box 0 is the question and box 1 the refusal. A failed comparison leaves the test here, so
    // the index below stays in range.
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(
        f.messages.shown[1].text,
        QStringLiteral("Harita veritabanına yazılamıyor: dosya salt okunur ya da dosyaya yazma izniniz yok. "
                       "Değişiklik kaydedilmedi.\r\n") +
            QDir::toNativeSeparators(f.atlas.databasePath()));
    const QList<Place> stored = f.atlas.places();
    // The count shows an add (9) or a delete (7) that went through, but a rename would leave it at
    // 8; the search for the old name covers that.
    QCOMPARE(stored.size(), 8);
    QVERIFY(std::any_of(stored.cbegin(), stored.cend(),
                        [](const Place& p) { return p.konad == QStringLiteral("KARAKOL SOKAK"); }));
}

// An old Jet file where the desk may only read it: the user is told, never asked to convert it there.
void TestAtlasPlaces::oldSystemAtlasNotOffered() {
    // No atlas is made, because QFile::copy refuses to write over an existing file.
    UiFixture f(false);
    QTemporaryDir empty;
    f.context.programFolder = empty.path();
    f.context.systemDataFolders = {f.atlas.folder()};
    QVERIFY(QFile::copy(QStringLiteral(JET_FIXTURES "/generated-jet4/jet4_konum_hrt.mdb"),
                        f.atlas.databasePath()));
    QVERIFY(!f.main());
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().buttons, platform::MessageBoxes::Buttons::Ok);
    QVERIFY(f.messages.shown.first().text.startsWith(QStringLiteral("Harita veritabanı eski Microsoft Jet")));
    // A conversion would have left a backup beside the atlas, so the single name shows that none
    // was started.
    QCOMPARE(QDir(f.atlas.folder()).entryList(QDir::Files), QStringList{QStringLiteral("Krv.mdb")});
}

QTEST_MAIN(TestAtlasPlaces)
#include "test_atlasplaces.moc"
