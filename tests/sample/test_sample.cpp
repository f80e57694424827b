// The sample atlas: a written file opens with the default password and holds what the program's
// lists and viewer lean on; the index keeps its variety at any size; a seed always gives the same;
// every name drawn on a sheet knows the pixel of its sheet's picture where it is drawn.
#include "citymap/citymap.h"
#include "citymap/model.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <stdexcept>

using namespace karvelo::citymap;
using namespace karvelo::mapdb;

namespace {

constexpr quint32 kSeed = 3;
constexpr int kStoredPlaces = 300;
constexpr double kStoredScale = 0.25; // small pictures keep this quick; the content is the same

std::unique_ptr<Recordset> query(Database& db, const QString& text) {
    return db.OpenRecordset(Statement{text, text, {}});
}

QList<SamplePlace> storedPlaces(Database& db) {
    auto rs = query(db, QStringLiteral("SELECT konno, konad, konres, konx, kony FROM konum ORDER BY konno"));
    QList<SamplePlace> out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out.append({rs->value(r, 0).toInt(), rs->value(r, 1).toString(), rs->value(r, 2).toInt(),
                    placePoint(rs->value(r, 3), rs->value(r, 4))});
    return out;
}

QByteArray kindOf(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "JPEG";
    if (bytes.startsWith("GIF89a") || bytes.startsWith("GIF87a"))
        return "GIF";
    if (bytes.startsWith("BM"))
        return "BMP";
    return "?";
}

// The private data a painter path holds (and its caches with it): Qt offers no public way to tell
// whether two paths share it, so the test reads the path's only member, its data pointer.
const void* sharedData(const QPainterPath& path) {
    static_assert(sizeof(QPainterPath) == sizeof(void*));
    return *reinterpret_cast<const void* const*>(&path);
}

} // namespace

class TestSample : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void storedRowsAreTheSeedsIndex();
    void sheetsAndPictures();
    void indexVariety_data();
    void indexVariety();
    void sameSeedSameIndex();
    void pointsWhereTheLabelsAreDrawn();
    void refusesExistingFile();
    void threadCopiesShareNoPath();
    void writtenManyTimesOnAllCores();
    void cancelledOrKilledLeavesNothing();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<City> m_city;
    std::unique_ptr<Database> m_db;
};

void TestSample::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_city = std::make_unique<City>(kSeed);
    SampleOptions options;
    options.places = kStoredPlaces;
    options.seed = kSeed;
    options.scale = kStoredScale;
    const QString path = m_dir.filePath(QStringLiteral("Krv.mdb"));
    writeSampleAtlas(path, options);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Krv.mdb")});
    m_db = Database::OpenDatabase(path, false, true,
                                  PasswordSetting::connectString(PasswordSetting::defaultPassword()));
}

// The stored rows, their points among them, are the seed's index at the sample's scale; every point
// lies on the stored picture of its own sheet, whatever letters the name has.
void TestSample::storedRowsAreTheSeedsIndex() {
    const QList<SamplePlace> stored = storedPlaces(*m_db);
    const QList<SamplePlace> expected = samplePlaces(*m_city, kStoredPlaces, kStoredScale);
    QCOMPARE(stored.size(), kStoredPlaces);
    QHash<int, QSize> pictureSize;
    auto rs = query(*m_db, QStringLiteral("SELECT sno, resim FROM hrt"));
    for (int r = 0; r < rs->rowCount(); ++r)
        pictureSize.insert(rs->value(r, 0).toInt(), QImage::fromData(rs->value(r, 1).toByteArray()).size());
    bool apostrophe = false, turkish = false, overview = false;
    for (qsizetype k = 0; k < stored.size(); ++k) {
        const SamplePlace& p = stored[k];
        QCOMPARE(p.konno, expected[k].konno);
        QCOMPARE(p.konad, expected[k].konad);
        QCOMPARE(p.konres, expected[k].konres);
        // Fewer places than the map has names: every one is drawn and has its point.
        QVERIFY2(p.point.has_value(), qPrintable(p.konad));
        QCOMPARE(*p.point, *expected[k].point);
        QVERIFY2(QRect(QPoint(), pictureSize.value(p.konres)).contains(*p.point),
                 qPrintable(QStringLiteral("%1 (%2) at %3,%4")
                                .arg(p.konad)
                                .arg(p.konres)
                                .arg(p.point->x())
                                .arg(p.point->y())));
        apostrophe = apostrophe || p.konad.contains(u'\'');
        turkish = turkish || std::any_of(p.konad.cbegin(), p.konad.cend(),
                                         [](QChar c) { return QStringLiteral("ÇĞİÖŞÜ").contains(c); });
        overview = overview || p.konres == kOverviewSheet;
    }
    QVERIFY(apostrophe);
    QVERIFY(turkish);
    QVERIFY(overview);
}

void TestSample::sheetsAndPictures() {
    auto rs = query(*m_db, QStringLiteral("SELECT sno, resim, resim1 FROM hrt ORDER BY sno"));
    QSet<int> numbers;
    QSet<QByteArray> kinds;
    for (int r = 0; r < rs->rowCount(); ++r) {
        const int sno = rs->value(r, 0).toInt();
        const QByteArray full = rs->value(r, 1).toByteArray(), tile = rs->value(r, 2).toByteArray();
        QVERIFY2(!numbers.contains(sno), qPrintable(QString::number(sno)));
        numbers.insert(sno);
        kinds.insert(kindOf(full));
        QCOMPARE(kindOf(tile), kindOf(full));
        const QImage fullImage = QImage::fromData(full), tileImage = QImage::fromData(tile);
        QVERIFY2(!fullImage.isNull() && !tileImage.isNull(), qPrintable(QString::number(sno)));
        QVERIFY(tileImage.width() < fullImage.width() && tileImage.height() < fullImage.height());
        if (sno != 1500)
            QCOMPARE(tileImage.size(), kTileSize);
        const double aspect = double(fullImage.height()) / fullImage.width();
        QVERIFY(sno == 1500 ? aspect < 0.6 : aspect > 1.0 && aspect < 1.1);
    }
    QCOMPARE(numbers.size(), 85);
    for (int sno : {703, 716, 905, 1005, 1203, 1216, 1500})
        QVERIFY2(numbers.contains(sno), qPrintable(QString::number(sno)));
    QCOMPARE(kinds, (QSet<QByteArray>{"JPEG", "GIF", "BMP"}));

    // At full scale a sheet is about 1000 px wide and its mosaic tile much smaller.
    const QImage sheet = renderSheet(*m_city, 1005);
    QCOMPARE(sheet.width(), 1000);
    QVERIFY(sheet.height() > 1000 && sheet.height() < 1060);
}

void TestSample::indexVariety_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("short index") << 60;
    QTest::newRow("stored size") << kStoredPlaces;
    QTest::newRow("every map name") << 2000;
    QTest::newRow("names beyond the map") << 20000;
}

void TestSample::indexVariety() {
    QFETCH(int, count);
    const QList<SamplePlace> places = samplePlaces(*m_city, count);
    QCOMPARE(places.size(), count);
    const QList<int> numbers = City::sheetNumbers();
    const QSet<int> sheets(numbers.cbegin(), numbers.cend());
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QSet<QChar> initials, letters;
    QHash<QString, int> sheetOfName;
    bool apostrophe = false, onTwoSheets = false;
    qsizetype withPoint = 0;
    for (qsizetype k = 0; k < places.size(); ++k) {
        const SamplePlace& p = places[k];
        if (p.point) {
            ++withPoint;
            QVERIFY2(QRect(QPoint(), sheetPictureSize(p.konres)).contains(*p.point), qPrintable(p.konad));
        }
        QCOMPARE(p.konno, int(k) + 1);
        QVERIFY2(sheets.contains(p.konres), qPrintable(p.konad));
        QVERIFY(!p.konad.isEmpty() && p.konad.size() <= 255);
        QCOMPARE(turkish.toUpper(p.konad), p.konad);
        initials.insert(p.konad.front());
        for (QChar c : p.konad)
            letters.insert(c);
        apostrophe = apostrophe || p.konad.contains(u'\'');
        const auto seen = sheetOfName.constFind(p.konad);
        onTwoSheets = onTwoSheets || (seen != sheetOfName.cend() && *seen != p.konres);
        sheetOfName.insert(p.konad, p.konres);
    }
    for (QChar c : QStringLiteral("ABCÇDEFGHIİJKLMNOÖPRSŞTUÜVYZ"))
        QVERIFY2(initials.contains(c), qPrintable(QString(c)));
    for (QChar c : QStringLiteral("ÇĞIİÖŞÜ"))
        QVERIFY2(letters.contains(c), qPrintable(QString(c)));
    QVERIFY(apostrophe);
    QVERIFY(onTwoSheets);
    // The drawn names have their points; the names made up beyond them are drawn nowhere and have none.
    QCOMPARE(withPoint, std::min<qsizetype>(count, qsizetype(m_city->model().labels.size())));
}

void TestSample::sameSeedSameIndex() {
    const City again(kSeed);
    const QList<SamplePlace> a = samplePlaces(*m_city, 3000), b = samplePlaces(again, 3000);
    QCOMPARE(a.size(), b.size());
    bool same = true;
    for (qsizetype k = 0; k < a.size(); ++k)
        same = same && a[k].konad == b[k].konad && a[k].konres == b[k].konres;
    QVERIFY(same);
    const QList<SamplePlace> other = samplePlaces(City(kSeed + 1), 3000);
    int differing = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        differing += a[k].konad != other[k].konad;
    QVERIFY(differing > 1000);
}

// A street's point is the middle of its name as drawn: around it, the pixels the names and symbols
// change on a sheet (the sheet drawn with them and without) lie evenly. A point off by the sheet's
// margin or drawn for another scale misses by ten pixels and more.
void TestSample::pointsWhereTheLabelsAreDrawn() {
    const CityModel& model = m_city->model();
    const QList<SamplePlace> places = samplePlaces(*m_city, int(model.labels.size()), 1.0);
    // The streets whose name stands alone: nothing else drawn of names or symbols comes near it.
    QHash<std::pair<QString, int>, bool> alone; // false for a name drawn twice on its sheet
    for (const Label& l : model.labels) {
        if (l.style != LabelStyle::Street || l.sheet == kOverviewSheet)
            continue;
        const auto near = [&](QPointF at, double reach) {
            return std::abs(at.x() - l.at.x()) < reach && std::abs(at.y() - l.at.y()) < reach;
        };
        const bool crowded =
            std::any_of(model.labels.cbegin(), model.labels.cend(),
                        [&](const Label& other) {
                            return &other != &l && other.sheet != kOverviewSheet &&
                                   near(other.at, estimatedTextLength(other.text, other.style) / 2 +
                                                      2 * labelFontSize(other.style) + 6);
                        }) ||
            std::any_of(model.symbols.cbegin(), model.symbols.cend(),
                        [&](const Symbol& s) { return near(s.at, 20); });
        const std::pair key{l.text, l.sheet};
        alone.insert(key, !alone.contains(key) && !crowded);
    }
    constexpr int kReach = 9;
    int checked = 0;
    for (int sheet : {905, 1005}) {
        const QImage full = renderSheet(*m_city, sheet, 1.0);
        const QImage plain = renderCity(*m_city, full.size(), sheetPictureArea(sheet), Detail::Plain);
        for (const SamplePlace& p : places) {
            if (p.konres != sheet || !alone.value({p.konad, p.konres}))
                continue;
            QVERIFY2(p.point, qPrintable(p.konad));
            double sumX = 0, sumY = 0;
            int changed = 0;
            for (int y = p.point->y() - kReach; y <= p.point->y() + kReach; ++y)
                for (int x = p.point->x() - kReach; x <= p.point->x() + kReach; ++x)
                    if (full.valid(x, y) && full.pixel(x, y) != plain.pixel(x, y)) {
                        sumX += x - p.point->x();
                        sumY += y - p.point->y();
                        ++changed;
                    }
            QVERIFY2(changed > 20, qPrintable(p.konad));
            const QString where =
                QStringLiteral("%1: %2, %3").arg(p.konad).arg(sumX / changed).arg(sumY / changed);
            QVERIFY2(std::abs(sumX / changed) < 3 && std::abs(sumY / changed) < 3, qPrintable(where));
            ++checked;
        }
    }
    QVERIFY2(checked >= 8, qPrintable(QString::number(checked)));
}

void TestSample::refusesExistingFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not ours");
    }
    SampleOptions options;
    options.places = 10;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeSampleAtlas(path, options));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not ours"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The sheet workers draw at once; Qt's painter paths fill caches on first use, so a worker that
// shared the city's paths with another could corrupt them (it once hung inside a stroke). A copy
// for a thread must hold the same paths in storage of its own, not the implicitly shared original.
void TestSample::threadCopiesShareNoPath() {
    const std::unique_ptr<City> copy = m_city->copyForThread();
    const CityModel &original = m_city->model(), &own = copy->model();
    for (const auto& [a, b] :
         {std::pair{&original.water, &own.water}, std::pair{&original.promenade, &own.promenade},
          std::pair{&original.depthLines, &own.depthLines}}) {
        QVERIFY(a->elementCount() > 1);
        QCOMPARE(*b, *a);
        QCOMPARE(b->fillRule(), a->fillRule());
        QVERIFY(sharedData(*b) != sharedData(*a));
    }
    QCOMPARE(renderSheetTile(*copy, 905), renderSheetTile(*m_city, 905));
}

// The sheets drawn again and again from one city with a worker on every core, as the sample is
// written: every round ends and gives the same pictures.
void TestSample::writtenManyTimesOnAllCores() {
    std::vector<SampleSheet> first;
    for (int round = 0; round < 4; ++round) {
        const std::vector<SampleSheet> sheets = drawSheets(*m_city, 0.05);
        QCOMPARE(sheets.size(), size_t(85));
        if (round == 0) {
            first = sheets;
            continue;
        }
        for (size_t k = 0; k < sheets.size(); ++k)
            QVERIFY2(sheets[k].resim == first[k].resim && sheets[k].resim1 == first[k].resim1,
                     qPrintable(QStringLiteral("round %1, sheet %2").arg(round).arg(sheets[k].sno)));
    }
}

// A stop asked while the sheets are drawn leaves nothing; what a run killed outright left (its
// temporary file under this program's hidden name) the next run removes.
void TestSample::cancelledOrKilledLeavesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Krv.mdb"));
    SampleOptions options;
    options.places = 20;
    options.scale = 0.1;
    std::atomic<int> asked{0};
    options.stopRequested = [&] { return ++asked > 10; };
    QVERIFY_THROWS_EXCEPTION(SampleCancelled, writeSampleAtlas(path, options));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{});

    {
        QFile left(dir.filePath(QStringLiteral(".Krv.mdb.yapiliyor-0123abcd")));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("left by a killed run");
    }
    options.stopRequested = {};
    writeSampleAtlas(path, options);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Krv.mdb")});
}

QTEST_MAIN(TestSample)
#include "test_sample.moc"
