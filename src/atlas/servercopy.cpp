#include "atlas/servercopy.h"

#include "atlas/atlasfiles.h"
#include "jetimport/jetimport.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"
#include "mapdb/server/pgengine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace karvelo::atlas {

using mapdb::Database;
using mapdb::DbError;
using mapdb::DbFailure;
using mapdb::PasswordSetting;
using mapdb::PgEngine;
using mapdb::Recordset;
using mapdb::Statement;

namespace {

// Rows a step writes or reads back: small enough that the bar moves and a stop is heard within a
// moment, large enough that the server is not asked once a row.
constexpr int chunkRows = 10000;
// Problems beyond this many are counted but not listed.
constexpr int problemsShown = 10;

// The statements of the copy, in words both engines take (the server reads _rowid_ as its row identity).
Statement statement(const QString& sql, const QVariantList& params = {}) {
    return Statement{sql, sql, params};
}
// The places' columns: with their points and their neighbourhoods where the atlas has them (an older
// one has not). The neighbourhood comes last, at neighbourhoodField.
QString placeColumns(bool pointed, bool neighbourhoods) {
    return (pointed ? QStringLiteral("_rowid_, konno, konad, konres, konx, kony")
                    : QStringLiteral("_rowid_, konno, konad, konres")) +
           (neighbourhoods ? QStringLiteral(", mahalle") : QString());
}
int neighbourhoodField(bool pointed) {
    return pointed ? 6 : 4;
}
QString placesQuery(bool pointed, bool neighbourhoods) {
    return QStringLiteral("SELECT %1 FROM konum ORDER BY _rowid_").arg(placeColumns(pointed, neighbourhoods));
}
QString placesAfterQuery(bool pointed, bool neighbourhoods) {
    return QStringLiteral("SELECT %1 FROM konum WHERE _rowid_ > ? ORDER BY _rowid_ LIMIT %2")
        .arg(placeColumns(pointed, neighbourhoods))
        .arg(chunkRows);
}
const QString cityQuery = QStringLiteral("SELECT ad, resim FROM sehir");
const QString insertCity = QStringLiteral("INSERT INTO sehir (ad, resim) VALUES (?, ?)");
QString sheetsQuery() {
    return QStringLiteral("SELECT _rowid_, sno FROM hrt ORDER BY _rowid_");
}
QString picturesQuery() {
    return QStringLiteral("SELECT resim1, resim FROM hrt WHERE _rowid_ = ?");
}
QString countsQuery() {
    return QStringLiteral("SELECT (SELECT count(*) FROM konum), (SELECT count(*) FROM hrt)");
}

// Progress, and the stop asked for between any two steps.
class Steps {
public:
    explicit Steps(const ServerCopyOptions& options) : m_options(options) {}
    // The stop is looked at before progress is reported. Cancelled then unwinds through the catch
    // blocks below, which roll the server's transaction back.
    void operator()(const QString& stage, qint64 done, qint64 total) const {
        if (m_options.stopRequested && m_options.stopRequested())
            throw Cancelled();
        step(m_options.progress, stage, done, total);
    }

private:
    // A reference: the options must outlive this object.
    const ServerCopyOptions& m_options;
};

// A stored number as a whole-number column holds it: nothing for no value; invalid when the value is
// no whole number (old files may hold a text or a fraction where a number belongs).
struct Whole {
    bool valid = true;
    std::optional<qint64> value;
};

// The number 905, the double 905.0 and the text " 905 " all give 905; 90.5 and "905a" are invalid;
// null is valid without a value.
Whole wholeOf(const QVariant& v) {
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return {true, v.toLongLong()};
    case QMetaType::Double: {
        // Infinity and NaN are turned away before the cast, as is 2^63, which is one above the
        // largest qint64; casting such values would be undefined.
        const double d = v.toDouble();
        // Below 2^63 in magnitude: the whole doubles that a 64-bit number holds exactly.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9223372036854775808.0)
            return {true, static_cast<qint64>(d)};
        return {false, {}};
    }
    case QMetaType::QString: {
        bool ok = false;
        // A text too large for 64 bits clears ok as well, so it counts as invalid instead of
        // wrapping round.
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        return ok ? Whole{true, n} : Whole{false, {}};
    }
    default:
        // Binary data and other types are never read as numbers, even if their bytes would spell
        // one.
        return {false, {}};
    }
}

// An invalid Whole has no value and so becomes null here too; the caller must have put it into the
// problem list first, or the value would be lost silently.
QVariant serverValue(const Whole& w) {
    return w.value ? QVariant(qlonglong(*w.value)) : QVariant();
}

// The value as the problem list shows it.
QString shown(const QVariant& v) {
    // Seventeen digits tell any two doubles apart, so a value that is almost whole does not appear
    // as whole: 0.1 is shown as 0.10000000000000001.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 baytlık ikili veri)").arg(v.toByteArray().size());
    QString text = v.toString();
    // A text of 41 characters or more is cut to its first 40 and an ellipsis; the quotes make
    // blanks at its ends visible.
    if (text.size() > 40)
        text = text.left(40) + QChar(u'…');
    return u'"' + text + u'"';
}

// Why the name cannot travel; empty when it can. utf8: the name's bytes as the file holds them. What
// a build refuses (mapdb::nameFault) no copy carries either: its export could not be built again. A
// missing name is an empty one, as a check reads it.
QString nameProblem(const QVariant& v, const QByteArray& utf8) {
    if (v.isNull())
        return *mapdb::nameFault(QString());
    if (v.typeId() != QMetaType::QString)
        return QStringLiteral("ad metin değil: %1").arg(shown(v));
    // Bytes that are no UTF-8 would reach the server as replacement characters: another name.
    if (QString::fromUtf8(utf8).toUtf8() != utf8)
        return QStringLiteral("adı geçerli UTF-8 değil");
    return mapdb::nameFault(v.toString()).value_or(QString());
}

// Why the neighbourhood cannot travel, as for a name; a missing or blank one is none and travels.
QString neighbourhoodProblem(const QVariant& v, const QByteArray& utf8) {
    if (v.isNull())
        return QString();
    if (v.typeId() != QMetaType::QString)
        return QStringLiteral("mahalle metin değil: %1").arg(shown(v));
    if (QString::fromUtf8(utf8).toUtf8() != utf8)
        return QStringLiteral("mahallesi geçerli UTF-8 değil");
    if (v.toString().trimmed().isEmpty())
        return QString();
    return mapdb::nameFault(v.toString(), mapdb::NameOf::Neighbourhood).value_or(QString());
}

// Each problem on a line of its own, the first few of them.
class Problems {
public:
    explicit Problems(QString whither) : m_whither(std::move(whither)) {}
    void add(const QString& line) {
        if (m_lines.size() < problemsShown)
            m_lines << QStringLiteral("  ") + line;
        ++m_count;
    }
    void throwIfAny() const {
        if (m_count == 0)
            return;
        QStringList lines{
            QStringLiteral("Atlas %1 aktarılamaz: %2 kayıtta aktarılamayacak bir değer var. Yer "
                           "ve pafta numaraları tam sayı, adlar boş olmayan, denetim karakteri "
                           "içermeyen, en çok %3 karakterlik metin olmalı:")
                .arg(m_whither)
                .arg(m_count)
                .arg(mapdb::maxPlaceNameLength)};
        lines += m_lines;
        if (m_count > m_lines.size())
            lines << QStringLiteral("  … ve %1 kayıt daha").arg(m_count - m_lines.size());
        lines << QStringLiteral("Bunları atlasın kendisinde düzeltip yeniden deneyiniz.");
        throw Failure(lines.join(u'\n'));
    }

private:
    QString m_whither;
    QStringList m_lines;
    qsizetype m_count = 0;
};

// A picture as it is compared once copied: none, or the digest of its bytes.
struct PictureMark {
    // Kept apart from the digest so that no picture and a picture of zero bytes do not compare
    // equal.
    bool none = true;
    QByteArray digest;

    bool operator==(const PictureMark&) const = default;
};

// A picture stored as text is turned into its UTF-8 bytes, so that writing and comparing both work
// on the same bytes.
QVariant pictureValue(const QVariant& stored) {
    if (stored.isNull())
        return {};
    return stored.typeId() == QMetaType::QByteArray ? stored : QVariant(stored.toString().toUtf8());
}

PictureMark markOf(const QVariant& picture) {
    if (picture.isNull())
        return {};
    return {false, QCryptographicHash::hash(picture.toByteArray(), QCryptographicHash::Sha256)};
}

// One sheet row as the check needs it. readSheets() fills in the identity and number; the two
// marks stay at none until the copying loop has read the sheet's pictures, so sheetsMatch() is
// meaningful only after that loop.
struct SheetMark {
    qint64 id = 0;
    std::optional<qint64> number;
    PictureMark mosaic;  // resim1
    PictureMark picture; // resim
};

struct Pictures {
    QVariant mosaic;
    QVariant picture;
};

// Fetches the pictures of a single sheet, which keeps the memory needed to one sheet's pictures at
// a time. If the row is not there, both values are null, just as for a sheet without pictures.
Pictures readPictures(Database& db, qint64 id) {
    auto rs = db.OpenRecordset(statement(picturesQuery(), {qlonglong(id)}));
    if (rs->rowCount() != 1)
        return {};
    return {pictureValue(rs->value(0, 0)), pictureValue(rs->value(0, 1))};
}

// The places as they were read, in row order, each value as the server keeps it.
struct PlaceRows {
    bool pointed = false; // the source has the columns of the points; xs and ys hold them
    // Some place of the source has a neighbourhood; neighbourhoods holds them (null for none).
    bool withNeighbourhoods = false;
    std::vector<std::int64_t> ids;
    std::vector<QVariant> numbers;
    std::vector<QVariant> names;
    std::vector<QVariant> sheets;
    std::vector<QVariant> xs;
    std::vector<QVariant> ys;
    std::vector<QVariant> neighbourhoods;
};

// Null equals only null. The stored side goes through wholeOf(), so a number that comes back in
// another type still matches; expected must be null or a whole number already.
bool sameNumber(const QVariant& stored, const QVariant& expected) {
    if (stored.isNull() || expected.isNull())
        return stored.isNull() == expected.isNull();
    const Whole w = wholeOf(stored);
    return w.valid && w.value && *w.value == expected.toLongLong();
}

// Compared by their bytes: a conversion on the way (a replacement character for bytes that are no
// UTF-8) would read back alike on both sides as text.
bool sameName(const Recordset& rs, int row, int column, const QVariant& expected) {
    const QVariant stored = rs.value(row, column);
    if (stored.isNull() || expected.isNull())
        return stored.isNull() == expected.isNull();
    // A stored value that is not text fails even if it would print the same as the expected name.
    return stored.typeId() == QMetaType::QString && rs.utf8(row, column) == expected.toString().toUtf8();
}

// Reads the places of db back in steps and compares them with rows; false at the first difference.
bool placesMatch(Database& db, const PlaceRows& rows, const Steps& steps, const QString& stage) {
    const qsizetype total = qsizetype(rows.ids.size());
    qsizetype at = 0;
    qint64 after = std::numeric_limits<qint64>::min(); // identities of 0 and below too
    for (;;) {
        steps(stage, at, total);
        auto rs = db.OpenRecordset(
            statement(placesAfterQuery(rows.pointed, rows.withNeighbourhoods), {qlonglong(after)}));
        if (rs->rowCount() == 0)
            break;
        for (int r = 0; r < rs->rowCount(); ++r, ++at) {
            if (at >= total)
                return false;
            const size_t k = size_t(at);
            if (rs->integer(r, 0) != rows.ids[k] || !sameNumber(rs->value(r, 1), rows.numbers[k]) ||
                !sameName(*rs, r, 2, rows.names[k]) || !sameNumber(rs->value(r, 3), rows.sheets[k]))
                return false;
            if (rows.pointed &&
                (!sameNumber(rs->value(r, 4), rows.xs[k]) || !sameNumber(rs->value(r, 5), rows.ys[k])))
                return false;
            if (rows.withNeighbourhoods &&
                !sameName(*rs, r, neighbourhoodField(rows.pointed), rows.neighbourhoods[k]))
                return false;
        }
        after = rs->integer(rs->rowCount() - 1, 0);
    }
    steps(stage, at, total);
    return at == total;
}

// Reads the sheets of db back and compares their numbers and the digests of their pictures.
bool sheetsMatch(Database& db, const std::vector<SheetMark>& sheets, const Steps& steps,
                 const QString& stage) {
    auto rs = db.OpenRecordset(statement(sheetsQuery()));
    // Equal counts are needed before the loop, which indexes sheets by row.
    if (rs->rowCount() != int(sheets.size()))
        return false;
    for (int r = 0; r < rs->rowCount(); ++r) {
        steps(stage, r, rs->rowCount());
        const SheetMark& s = sheets[size_t(r)];
        const QVariant number = rs->value(r, 1);
        if (rs->integer(r, 0) != s.id ||
            !sameNumber(number, s.number ? QVariant(qlonglong(*s.number)) : QVariant()))
            return false;
        // The pictures are read again from the copy and compared by digest, so the source's
        // pictures need not be kept in memory until now.
        const Pictures p = readPictures(db, s.id);
        if (!(markOf(p.mosaic) == s.mosaic) || !(markOf(p.picture) == s.picture))
            return false;
    }
    return true;
}

// A quick test of both totals, made before the slower comparison of each row.
bool countsMatch(Database& db, qint64 places, qint64 sheets) {
    auto rs = db.OpenRecordset(statement(countsQuery()));
    return rs->rowCount() == 1 && rs->integer(0, 0) == places && rs->integer(0, 1) == sheets;
}

// The places of an atlas, each number as the server keeps it; what the server cannot hold goes into
// problems.
PlaceRows readPlaces(Database& db, Problems& problems) {
    PlaceRows rows;
    rows.pointed = db.holdsPlacePoints();
    const bool neighbourhoodColumn = db.holdsNeighbourhoods();
    const int neighbourhoodAt = neighbourhoodField(rows.pointed);
    auto rs = db.OpenRecordset(statement(placesQuery(rows.pointed, neighbourhoodColumn)));
    const size_t n = size_t(rs->rowCount());
    rows.ids.reserve(n);
    rows.numbers.reserve(n);
    rows.names.reserve(n);
    rows.sheets.reserve(n);
    for (int r = 0; r < rs->rowCount(); ++r) {
        const qint64 id = rs->integer(r, 0);
        const QVariant number = rs->value(r, 1);
        const QVariant name = rs->value(r, 2);
        const QVariant sheet = rs->value(r, 3);
        const Whole wn = wholeOf(number);
        const Whole ws = wholeOf(sheet);
        // A point's coordinate as the server's integer column holds it.
        const auto coordinate = [&](int column) {
            Whole w = wholeOf(rows.pointed ? rs->value(r, column) : QVariant());
            if (w.value && (*w.value < std::numeric_limits<std::int32_t>::min() ||
                            *w.value > std::numeric_limits<std::int32_t>::max()))
                w = {false, {}};
            return w;
        };
        const Whole wx = coordinate(4), wy = coordinate(5);
        const QString nameWrong =
            nameProblem(name, name.typeId() == QMetaType::QString ? rs->utf8(r, 2) : QByteArray());
        const QVariant neighbourhood = neighbourhoodColumn ? rs->value(r, neighbourhoodAt) : QVariant();
        const QString neighbourhoodWrong = neighbourhoodProblem(
            neighbourhood,
            neighbourhood.typeId() == QMetaType::QString ? rs->utf8(r, neighbourhoodAt) : QByteArray());
        if (!wn.valid || !ws.valid || !wx.valid || !wy.valid || !nameWrong.isEmpty() ||
            !neighbourhoodWrong.isEmpty()) {
            QStringList why;
            if (!wn.valid)
                why << QStringLiteral("numara %1 tam sayı değil").arg(shown(number));
            if (!ws.valid)
                why << QStringLiteral("pafta %1 tam sayı değil").arg(shown(sheet));
            if (!wx.valid || !wy.valid)
                why << QStringLiteral("nokta (%1, %2) tam sayı değil")
                           .arg(shown(rs->value(r, 4)), shown(rs->value(r, 5)));
            if (!nameWrong.isEmpty())
                why << nameWrong;
            if (!neighbourhoodWrong.isEmpty())
                why << neighbourhoodWrong;
            const QString label = name.typeId() == QMetaType::QString && nameWrong.isEmpty()
                                      ? QStringLiteral(" (%1)").arg(shown(name))
                                      : QString();
            problems.add(
                QStringLiteral("konum, %1. kayıt%2: %3").arg(id).arg(label, why.join(QStringLiteral("; "))));
        }
        rows.ids.push_back(id);
        rows.numbers.push_back(serverValue(wn));
        rows.names.push_back(name.isNull() ? QVariant() : QVariant(name.toString()));
        rows.sheets.push_back(serverValue(ws));
        if (rows.pointed) {
            rows.xs.push_back(serverValue(wx));
            rows.ys.push_back(serverValue(wy));
        }
        // A blank neighbourhood is none, as a list's is.
        const bool some =
            neighbourhood.typeId() == QMetaType::QString && !neighbourhood.toString().trimmed().isEmpty();
        rows.neighbourhoods.push_back(some ? QVariant(neighbourhood.toString()) : QVariant());
        rows.withNeighbourhoods = rows.withNeighbourhoods || some;
    }
    return rows;
}

// The atlas's city row, as it was read: none, or its name and start picture.
struct CityRow {
    bool present = false;
    QVariant name;
    QVariant picture;
};

CityRow readCity(Database& db) {
    const std::optional<mapdb::AtlasCity> city = db.atlasCity();
    if (!city)
        return {};
    // An empty picture counts as none. Source and copy are both read through this function, so the
    // rule cannot make them differ.
    return {true, city->name, city->picture.isEmpty() ? QVariant() : QVariant(city->picture)};
}

// The city as it was read, its name held to the rule --city is (none at all is allowed).
CityRow readCity(Database& db, Problems& problems) {
    CityRow city = readCity(db);
    const QString name = city.name.toString();
    if (city.present && !name.isEmpty()) {
        if (const auto fault = mapdb::nameFault(name, mapdb::NameOf::City))
            problems.add(QStringLiteral("sehir: ") + *fault);
    }
    return city;
}

// An atlas without a city row gets none in the copy, and cityMatches() expects exactly that.
void writeCity(Database& db, const CityRow& city) {
    if (city.present)
        db.Execute(statement(insertCity, {city.name, city.picture}));
}

// A null name and an empty one count as equal here, while a missing row and a row with an empty
// name do not.
bool cityMatches(Database& db, const CityRow& city) {
    const CityRow stored = readCity(db);
    return stored.present == city.present && stored.name.toString() == city.name.toString() &&
           markOf(stored.picture) == markOf(city.picture);
}

// Where the sheets lie on the earth, for an atlas that knows it (one built from an extract).
void writeExtents(Database& db, const QList<mapdb::SheetExtent>& extents, bool onServer) {
    if (extents.isEmpty())
        return;
    db.Execute(statement(
        QString::fromLatin1(onServer ? mapdb::sheetExtentTableServerSql : mapdb::sheetExtentTableSql)));
    const QString insert =
        QStringLiteral("INSERT INTO pafta_kapsam (sno, bati, guney, dogu, kuzey) VALUES (?, ?, ?, ?, ?)");
    for (const mapdb::SheetExtent& e : extents)
        db.Execute(statement(insert, {qlonglong(e.sheet), e.west, e.south, e.east, e.north}));
}

// The sheet rows of an atlas, without their pictures, which are read one sheet at a time.
std::vector<SheetMark> readSheets(Database& db, Problems& problems) {
    std::vector<SheetMark> sheets;
    auto rs = db.OpenRecordset(statement(sheetsQuery()));
    sheets.reserve(size_t(rs->rowCount()));
    for (int r = 0; r < rs->rowCount(); ++r) {
        const QVariant number = rs->value(r, 1);
        const Whole w = wholeOf(number);
        // The number of such a sheet stays empty in its mark; the problem noted here stops the
        // copy before that empty number could be written.
        if (!w.valid)
            problems.add(QStringLiteral("hrt, %1. kayıt: pafta %2 tam sayı değil")
                             .arg(rs->integer(r, 0))
                             .arg(shown(number)));
        sheets.push_back({rs->integer(r, 0), w.value, {}, {}});
    }
    return sheets;
}

// Thrown inside the try blocks of both copies, so the server's transaction is rolled back on the
// way out.
[[noreturn]] void checkFailed(const QString& where) {
    throw Failure(
        QStringLiteral("Aktarılan atlas geri okunduğunda kaynakla aynı çıkmadı; aktarma yapılmadı.\n%1")
            .arg(where));
}

// The failures of the layers below as this work's own.
template <typename Work> auto translated(const Work& work) {
    // Only the two lower layers' exceptions are changed. Failure and Cancelled thrown by the work
    // itself pass through as they are, and a cancelled import becomes Cancelled, so that a stop is
    // not reported as an error. Line ends in the messages become plain newlines.
    try {
        return work();
    } catch (const DbError& e) {
        throw Failure(QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } catch (const jetimport::ImportError& e) {
        if (e.failure() == jetimport::ImportFailure::Cancelled)
            throw Cancelled();
        throw Failure(QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

ServerCopySummary copyToServer(const QString& source, const QString& conninfo,
                               const ServerCopyOptions& options) {
    return translated([&] {
        const Steps steps(options);
        ServerCopySummary summary;
        summary.server = PgEngine::describe(conninfo);

        // The server first: a database that already holds an atlas is refused before any long work.
        steps(QStringLiteral("Sunucuya bağlanılıyor"), 0, 1);
        std::unique_ptr<PgEngine> engine = PgEngine::openEmpty(conninfo, options.serverPassword);
        PgEngine& pg = *engine;
        Database server(std::move(engine));
        if (pg.holdsAtlas())
            throw Failure(QString(mapdb::serverOpenFailureMessage(DbFailure::Exists, summary.server))
                              .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // The server orders and matches names by their UTF-8 bytes; another encoding would change them.
        pg.beginSnapshot(); // the database has no atlas yet to read a change mark from
        const QString encoding =
            server.OpenRecordset(statement(QStringLiteral("SELECT current_setting('server_encoding')")))
                ->text(0, 0);
        pg.rollback();
        if (encoding != QLatin1String("UTF8"))
            throw Failure(
                QStringLiteral("Harita sunucusundaki veritabanının kodlaması %1; atlas yalnızca UTF8 "
                               "kodlamalı bir veritabanına aktarılabilir (CREATE DATABASE ... "
                               "ENCODING 'UTF8').\nSunucu: %2")
                    .arg(encoding, summary.server));

        // An old Jet file becomes an encrypted file first, in a folder only this user can read.
        std::optional<QTemporaryDir> jetFolder;
        QString file = source;
        if (QFileInfo(source).isFile() && jetimport::isJetFile(source)) {
            summary.fromJet = true;
            jetFolder.emplace();
            if (!jetFolder->isValid())
                throw Failure(QStringLiteral("Eski dosyanın dönüştürüleceği geçici klasör yapılamadı."));
            file = jetFolder->filePath(QStringLiteral("atlas.mdb"));
            jetimport::ImportOptions jet;
            jet.readerProgram = options.jetReader;
            jet.stopRequested = options.stopRequested;
            jet.progress = [&](qint64 done, qint64 total) {
                steps(QStringLiteral("Eski dosya dönüştürülüyor"), done, total);
            };
            jetimport::convertJetFile(source, file, options.password, jet);
        }

        steps(QStringLiteral("Atlas okunuyor"), 0, 1);
        auto from =
            Database::OpenDatabase(file, false, true, PasswordSetting::connectString(options.password));
        Problems problems(QStringLiteral("sunucuya"));
        const PlaceRows places = readPlaces(*from, problems);
        std::vector<SheetMark> sheets = readSheets(*from, problems);
        const CityRow city = readCity(*from, problems);
        const QList<mapdb::SheetExtent> extents = from->sheetExtents();
        problems.throwIfAny();
        summary.places = qint64(places.ids.size());
        summary.sheets = qint64(sheets.size());

        pg.beginCopy();
        try {
            steps(QStringLiteral("Sunucuda atlasın tabloları kuruluyor"), 0, 1);
            pg.createTables();

            const QString placesStage = QStringLiteral("Yerler sunucuya yazılıyor");
            const size_t total = places.ids.size();
            for (size_t at = 0; at < total; at += chunkRows) {
                steps(placesStage, qint64(at), qint64(total));
                const size_t end = std::min(total, at + chunkRows);
                const auto part = [&](const auto& all) {
                    using Vector = std::decay_t<decltype(all)>;
                    return Vector(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(end));
                };
                const std::vector<QVariant> none;
                pg.copyPlaces(part(places.ids), part(places.numbers), part(places.names), part(places.sheets),
                              places.pointed ? part(places.xs) : none,
                              places.pointed ? part(places.ys) : none,
                              places.withNeighbourhoods ? part(places.neighbourhoods) : none);
            }
            steps(placesStage, qint64(total), qint64(total));

            const QString sheetsStage = QStringLiteral("Paftalar sunucuya yazılıyor");
            for (size_t k = 0; k < sheets.size(); ++k) {
                steps(sheetsStage, qint64(k), qint64(sheets.size()));
                SheetMark& s = sheets[k];
                const Pictures p = readPictures(*from, s.id);
                s.mosaic = markOf(p.mosaic);
                s.picture = markOf(p.picture);
                pg.copySheet(s.id, s.number ? QVariant(qlonglong(*s.number)) : QVariant(), p.mosaic,
                             p.picture);
            }
            steps(sheetsStage, qint64(sheets.size()), qint64(sheets.size()));
            writeCity(server, city);
            writeExtents(server, extents, true);
            steps(QStringLiteral("Sunucuda dizinler kuruluyor"), 0, 1);
            pg.createIndexes();
            pg.afterCopy();

            // Read back through the same door the program uses, before anyone else can see it.
            const QString checkStage = QStringLiteral("Sunucudaki atlas denetleniyor");
            if (!countsMatch(server, summary.places, summary.sheets))
                checkFailed(QStringLiteral("Yer ya da pafta sayısı tutmuyor."));
            if (!placesMatch(server, places, steps, checkStage))
                checkFailed(QStringLiteral("Yerlerden biri farklı."));
            if (!sheetsMatch(server, sheets, steps, checkStage))
                checkFailed(QStringLiteral("Paftalardan biri farklı."));
            if (!cityMatches(server, city))
                checkFailed(QStringLiteral("Şehrin adı ya da açılış resmi farklı."));
            if (server.sheetExtents() != extents)
                checkFailed(QStringLiteral("Paftaların yeryüzündeki yeri farklı."));

            steps(QStringLiteral("Sunucuda kaydediliyor"), 0, 1);
            pg.commit();
        } catch (...) {
            pg.rollback();
            throw;
        }
        pg.analyze();
        return summary;
    });
}

ServerCopySummary copyFromServer(const QString& conninfo, const QString& target,
                                 const ServerCopyOptions& options) {
    return translated([&] {
        const Steps steps(options);
        ServerCopySummary summary;
        summary.server = PgEngine::describe(conninfo);
        const auto taken = [&] {
            return Failure(QStringLiteral("%1 zaten var; üzerine yazılmaz.").arg(native(target)));
        };
        if (target.isEmpty())
            throw Failure(QStringLiteral("Yazılacak dosyanın adı boş."));
        if (occupied(target))
            throw taken();
        if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
            throw Failure(QStringLiteral("%1 klasörü yok.").arg(native(QFileInfo(target).absolutePath())));

        steps(QStringLiteral("Sunucuya bağlanılıyor"), 0, 1);
        std::unique_ptr<PgEngine> engine =
            PgEngine::open(conninfo, options.serverPassword, PgEngine::AtlasUse::Tool);
        PgEngine& pg = *engine;
        Database server(std::move(engine));
        // One moment's atlas, while other desks go on writing: the places and sheets belong together.
        pg.beginSnapshot();
        Scratch scratch(temporaryBeside(target), Scratch::Kind::Database);
        try {
            steps(QStringLiteral("Sunucudaki atlas okunuyor"), 0, 1);
            Problems problems(QStringLiteral("dosyaya"));
            const PlaceRows places = readPlaces(server, problems);
            std::vector<SheetMark> sheets = readSheets(server, problems);
            const CityRow city = readCity(server, problems);
            const QList<mapdb::SheetExtent> extents = server.sheetExtents();
            problems.throwIfAny();
            summary.places = qint64(places.ids.size());
            summary.sheets = qint64(sheets.size());

            {
                auto file = Database::Create(scratch.path(), options.password);
                file->BeginTrans();
                const QString insertSheet =
                    QStringLiteral("INSERT INTO hrt (_rowid_, sno, resim1, resim) VALUES (?, ?, ?, ?)");
                const QString sheetsStage = QStringLiteral("Paftalar yazılıyor");
                for (size_t k = 0; k < sheets.size(); ++k) {
                    steps(sheetsStage, qint64(k), qint64(sheets.size()));
                    SheetMark& s = sheets[k];
                    const Pictures p = readPictures(server, s.id);
                    s.mosaic = markOf(p.mosaic);
                    s.picture = markOf(p.picture);
                    file->Execute(statement(
                        insertSheet, {qlonglong(s.id), s.number ? QVariant(qlonglong(*s.number)) : QVariant(),
                                      p.mosaic, p.picture}));
                }
                steps(sheetsStage, qint64(sheets.size()), qint64(sheets.size()));

                const QString insertPlace =
                    places.withNeighbourhoods
                        ? QStringLiteral(
                              "INSERT INTO konum (_rowid_, konno, konad, konres, konx, kony, mahalle) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)")
                        : QStringLiteral(
                              "INSERT INTO konum (_rowid_, konno, konad, konres, konx, kony) VALUES "
                              "(?, ?, ?, ?, ?, ?)");
                if (places.withNeighbourhoods)
                    file->addNeighbourhoods();
                const QString placesStage = QStringLiteral("Yerler yazılıyor");
                const size_t total = places.ids.size();
                for (size_t k = 0; k < total; ++k) {
                    if (k % chunkRows == 0)
                        steps(placesStage, qint64(k), qint64(total));
                    QVariantList values{qlonglong(places.ids[k]),
                                        places.numbers[k],
                                        places.names[k],
                                        places.sheets[k],
                                        places.pointed ? places.xs[k] : QVariant(),
                                        places.pointed ? places.ys[k] : QVariant()};
                    if (places.withNeighbourhoods)
                        values << places.neighbourhoods[k];
                    file->Execute(statement(insertPlace, values));
                }
                steps(placesStage, qint64(total), qint64(total));
                writeCity(*file, city);
                writeExtents(*file, extents, false);
                file->CommitTrans();

                // The desk searches at once, without building the index on its first start.
                const QString indexStage = QStringLiteral("Arama dizini kuruluyor");
                bool stopped = false;
                const bool built = file->buildSearchIndex([&](std::int64_t done, std::int64_t all) {
                    try {
                        steps(indexStage, done, all);
                    } catch (const Cancelled&) {
                        stopped = true;
                        return false;
                    }
                    return true;
                });
                if (stopped)
                    throw Cancelled();
                if (!built)
                    throw Failure(QStringLiteral("%1 için arama dizini kurulamadı.").arg(native(target)));
            }
            pg.commit();

            const QString checkStage = QStringLiteral("Yazılan atlas denetleniyor");
            auto written = Database::OpenDatabase(scratch.path(), false, true,
                                                  PasswordSetting::connectString(options.password));
            if (!countsMatch(*written, summary.places, summary.sheets))
                checkFailed(QStringLiteral("Yer ya da pafta sayısı tutmuyor."));
            if (!placesMatch(*written, places, steps, checkStage))
                checkFailed(QStringLiteral("Yerlerden biri farklı."));
            if (!sheetsMatch(*written, sheets, steps, checkStage))
                checkFailed(QStringLiteral("Paftalardan biri farklı."));
            if (!cityMatches(*written, city))
                checkFailed(QStringLiteral("Şehrin adı ya da açılış resmi farklı."));
            if (written->sheetExtents() != extents)
                checkFailed(QStringLiteral("Paftaların yeryüzündeki yeri farklı."));
        } catch (...) {
            pg.rollback();
            throw;
        }

        if (!placeNoReplace(scratch.path(), target))
            throw occupied(target) ? taken()
                                   : Failure(QStringLiteral("%1 yerine konamadı.").arg(native(target)));
        scratch.keep();
        syncFolderOf(target);
        return summary;
    });
}

} // namespace karvelo::atlas
