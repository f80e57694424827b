// The sample's names far past what its parts make apart: every made-up name is still its own, the
// same for a seed, and a long index holds the rows a short one has; the atlas writer stores them as
// they come and tells of its progress.
#include "citymap/citymap.h"
#include "citymap/model.h"
#include "citymap/names.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace karvelo::citymap;
using namespace karvelo::mapdb;

namespace {

// The tests that build a whole index and the one that writes an atlas share this seed, so rows
// read back from a file can be compared with an index computed afresh.
constexpr quint32 kSeed = 3;

// Flattens a row to text so that rows can go into a set and be shown in a failure message, for
// example "ÇINAR SOKAK|905|-" for a place without a point. The konno is left out on purpose: it is
// the row's position in its own index, so the same place may carry another number in a longer one.
// Callers that care about it compare it themselves.
QString rowKey(const SamplePlace& p) {
    return QStringLiteral("%1|%2|%3")
        .arg(p.konad)
        .arg(p.konres)
        .arg(p.point ? QStringLiteral("%1,%2").arg(p.point->x()).arg(p.point->y()) : QStringLiteral("-"));
}

} // namespace

// The class keeps no fields: each slot builds what it needs, so the slots can run alone or in any
// order. Qt Test runs numberedNames once for each row of numberedNames_data, pairing them by the
// _data suffix.
class TestSampleNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numberedNames_data();
    void numberedNames();
    void farPastThePool();
    void writtenAsTheyCome();
};

void TestSampleNames::numberedNames_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("drawn");
    QTest::addColumn<QStringList>("expected");
    const QString street = QStringLiteral("ÇINAR SOKAK");
    QTest::newRow("first time bare") << QStringList{} << QStringList{street} << QStringList{street};
    QTest::newRow("drawn again") << QStringList{} << QStringList{street, street, street}
                                 << QStringList{street, street + QStringLiteral(" 2"),
                                                street + QStringLiteral(" 3")};
    // A reserved name counts as its first use, so the first draw already gets 2.
    QTest::newRow("given elsewhere") << QStringList{street} << QStringList{street}
                                     << QStringList{street + QStringLiteral(" 2")};
    // Counting goes on from the highest reserved number, whatever the order of reserving: 7 and
    // then 3 lead to 8 and 9. The bare name is not handed out either, though only numbered forms
    // were reserved.
    QTest::newRow("given with a number")
        << QStringList{street + QStringLiteral(" 7"), street + QStringLiteral(" 3")}
        << QStringList{street, street}
        << QStringList{street + QStringLiteral(" 8"), street + QStringLiteral(" 9")};
    // Only a number at the end counts. The leading 19 belongs to the name, so the answer is a 2
    // appended to it, not a 20.
    QTest::newRow("a number within the name")
        << QStringList{QStringLiteral("19 MAYIS CADDESİ")} << QStringList{QStringLiteral("19 MAYIS CADDESİ")}
        << QStringList{QStringLiteral("19 MAYIS CADDESİ 2")};
}

void TestSampleNames::numberedNames() {
    QFETCH(QStringList, given);
    QFETCH(QStringList, drawn);
    QFETCH(QStringList, expected);
    // A fresh object for each row, since it carries the counts from call to call; all reserving
    // comes before the first draw.
    NumberedNames names;
    for (const QString& name : given)
        names.reserve(name);
    QStringList out;
    for (const QString& name : drawn)
        out.append(names.next(name));
    QCOMPARE(out, expected);
}

// Well past the names the parts make apart: all made-up names differ from each other, look like the
// rest, lie on the map sheets, and come again for the seed. The rows of a
// short index, the twenty thousand looked-up names with them, are all in the long one as they were.
void TestSampleNames::farPastThePool() {
    constexpr int kMany = 300000;
    const City city(kSeed);
    // Each label on the map takes one row with a point, so an index longer than this has exactly
    // count minus drawn made-up names.
    const int drawn = int(city.model().labels.size());
    const QList<SamplePlace> many = samplePlaces(city, kMany);
    QCOMPARE(many.size(), kMany);

    const QList<int> numbers = City::sheetNumbers();
    // The last number in the list is left out, so a made-up name on that sheet fails the test.
    // This depends on the order in which sheetNumbers() returns them.
    const QSet<int> mapSheets(numbers.cbegin(), numbers.cend() - 1);
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // Digits may only stand at the end, after a blank and without a leading zero: "ÇINAR SOKAK 12"
    // matches, "ÇINAR SOKAK 012" and "19 MAYIS CADDESİ" do not.
    const QRegularExpression shape(QStringLiteral("^[A-ZÇĞİÖŞÜ' ]+( [1-9][0-9]*)?$"));
    QSet<QString> madeUp;
    QSet<int> sheetsWithMadeUp;
    int numbered = 0;
    for (qsizetype k = 0; k < many.size(); ++k) {
        const SamplePlace& p = many[k];
        QCOMPARE(p.konno, int(k) + 1);
        // A row with a point is a name drawn on the map, which may stand on several sheets;
        // uniqueness is asked only of the made-up ones.
        if (p.point)
            continue;
        QVERIFY2(!madeUp.contains(p.konad), qPrintable(p.konad));
        madeUp.insert(p.konad);
        QVERIFY2(mapSheets.contains(p.konres), qPrintable(p.konad));
        sheetsWithMadeUp.insert(p.konres);
        QVERIFY2(shape.match(p.konad).hasMatch() && p.konad.size() <= 255, qPrintable(p.konad));
        QCOMPARE(turkish.toUpper(p.konad), p.konad);
        numbered += p.konad.back().isDigit();
    }
    QCOMPARE(madeUp.size(), kMany - drawn);
    QCOMPARE(sheetsWithMadeUp, mapSheets);
    // At least one name must have needed a number, otherwise the run would not have gone past what
    // the parts can tell apart.
    QVERIFY(numbered > 0);

    // A second city is built from the seed, so the repeat cannot lean on anything the first one
    // holds.
    const QList<SamplePlace> again = samplePlaces(City(kSeed), kMany);
    bool same = true;
    for (qsizetype k = 0; k < many.size(); ++k)
        same = same && rowKey(again[k]) == rowKey(many[k]);
    QVERIFY(same);

    // Rows are looked up in a set, not by position, because a short index may place the same row
    // elsewhere.
    QSet<QString> manyRows;
    for (const SamplePlace& p : many)
        manyRows.insert(rowKey(p));
    for (const int count : {2000, drawn + 20000}) {
        const QList<SamplePlace> few = samplePlaces(city, count);
        QCOMPARE(few.size(), count);
        for (const SamplePlace& p : few)
            QVERIFY2(manyRows.contains(rowKey(p)),
                     qPrintable(QStringLiteral("%1: %2").arg(count).arg(rowKey(p))));
    }
}

// The writer stores the rows it makes one by one, in the index's order, and tells of every tenth.
void TestSampleNames::writtenAsTheyCome() {
    // A multiple of ten, so each tenth below is a whole number: 10000/100000, 20000/100000 and so
    // on.
    constexpr int kPlaces = 100000;
    constexpr double kScale = 0.05;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    SampleOptions options;
    options.places = kPlaces;
    options.seed = kSeed;
    options.scale = kScale;
    QStringList told;
    writeSampleAtlas(path, options, [&](const QString& line) { told.append(line); });

    QStringList tenths;
    for (int t = 1; t <= 10; ++t)
        tenths.append(QStringLiteral("Yerler yazıldı: %1/%2").arg(t * kPlaces / 10).arg(kPlaces));
    QCOMPARE(told.filter(QStringLiteral("Yerler yazıldı")), tenths);
    QCOMPARE(told.filter(QStringLiteral("Arama dizini:")).size(), 9);

    auto db = Database::OpenDatabase(path, false, true,
                                     PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    const QString text =
        QStringLiteral("SELECT konno, konad, konres, konx, kony FROM konum ORDER BY _rowid_");
    auto rs = db->OpenRecordset(Statement{text, text, {}});
    // Points are pixels of the scaled pictures, so the expected index must use the scale the file
    // was written with.
    const QList<SamplePlace> expected = samplePlaces(City(kSeed), kPlaces, kScale);
    // Checked before the loop, which uses the row number as an index into the expected list.
    QCOMPARE(rs->rowCount(), kPlaces);
    for (int r = 0; r < rs->rowCount(); ++r) {
        const SamplePlace stored{rs->value(r, 0).toInt(), rs->value(r, 1).toString(), rs->value(r, 2).toInt(),
                                 placePoint(rs->value(r, 3), rs->value(r, 4))};
        if (stored.konno != expected[r].konno || rowKey(stored) != rowKey(expected[r]))
            QFAIL(qPrintable(
                QStringLiteral("row %1: %2 instead of %3").arg(r).arg(rowKey(stored), rowKey(expected[r]))));
    }
    QVERIFY(db->searchIndexReady());
}

QTEST_MAIN(TestSampleNames)
#include "test_samplenames.moc"
