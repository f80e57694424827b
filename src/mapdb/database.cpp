/*
 * Gives callers one interface to an atlas, whether it lives in a file or on a server: the open
 * functions pick the engine, and the other methods work through it and hand rows back as
 * Recordsets. A query read at once first tries the one large result kept from earlier, then the
 * engine, and may become the kept result itself. A deferred query only stores its statement in the
 * Recordset. Tables and columns that an atlas may lack are looked for before they are used, so
 * their absence gives an empty answer instead of a failed query.
 */
#include "mapdb/database.h"

#include "mapdb/engine.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/forgiving.h"
#include "mapdb/jetdialect.h"
#include "mapdb/namewindow.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgengine.h"

#include <QRegularExpression>

#include <algorithm>

#include <atomic>

namespace karvelo::mapdb {

namespace {

// One setting for every engine and connection of the process, which may open them in threads of their own.
std::atomic<int> busyTimeout = 3000;

} // namespace

int busyTimeoutMs() {
    return busyTimeout.load();
}

void setBusyTimeoutMs(int milliseconds) {
    busyTimeout = milliseconds;
}

namespace {

// Everything after the first "pwd=", in either case, is the password, so it must come last and may
// itself hold semicolons: ";PWD=a;b" gives "a;b". Without the key the result is a null string.
QString passwordFromConnect(const QString& connect) {
    const qsizetype at = connect.indexOf(QStringLiteral("pwd="), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : connect.mid(at + 4);
}

} // namespace

void Database::setBusyTimeout(int milliseconds) {
    setBusyTimeoutMs(milliseconds);
}

int Database::passwordFallbacks() {
    return SqliteEngine::passwordFallbacks();
}

int Database::narrowedSearches() {
    return SqliteEngine::narrowedSearches();
}

// The path is asked of m_engine because the parameter is empty once moved from. This needs an
// engine that is not null, and m_engine declared before m_path in the class, since members are
// initialised in that order.
Database::Database(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)), m_path(m_engine->place()) {}

Database::~Database() = default;

std::unique_ptr<Database> Database::OpenDatabase(const QString& path, bool exclusive, bool readOnly,
                                                 const QString& connect) {
    return std::make_unique<Database>(
        SqliteEngine::open(path, exclusive, readOnly, passwordFromConnect(connect)));
}

std::unique_ptr<Database> Database::Create(const QString& path, const QString& password) {
    return std::make_unique<Database>(SqliteEngine::create(path, password));
}

std::unique_ptr<Database> Database::OpenServer(const QString& conninfo, const QString& password,
                                               bool forChecking) {
    return std::make_unique<Database>(PgEngine::open(
        conninfo, password, forChecking ? PgEngine::AtlasUse::Tool : PgEngine::AtlasUse::Desk));
}

// A server text that is not blank wins, and the file's path, key and read-only wish are then
// ignored; one of spaces only counts as no server. The file is opened without exclusive use, its
// key wrapped as a connect string that OpenDatabase takes apart again.
std::unique_ptr<Database> Database::OpenAtlas(const QString& filePath, const QString& fileKey,
                                              const QString& server, const QString& serverPassword,
                                              bool fileReadOnly) {
    if (!server.trimmed().isEmpty())
        return OpenServer(server, serverPassword);
    return OpenDatabase(filePath, false, fileReadOnly, PasswordSetting::connectString(fileKey));
}

bool Database::searchIndexReady() {
    return m_engine->searchIndexReady();
}

bool Database::buildSearchIndex(const std::function<bool(std::int64_t, std::int64_t)>& progress) {
    return m_engine->buildSearchIndex(progress);
}

// Answers only for the same query text with the same parameters; a different statement leaves the
// kept rows alone for a later call. When the statement matches but the engine's mark has changed
// or cannot be had, the kept rows are dropped, as they may be out of date. The caller gets a
// Recordset of its own, made from the kept one.
std::unique_ptr<Recordset> Database::keptRows(const Statement& statement) {
    if (!m_kept || m_kept->query != statement.query || m_kept->params != statement.params)
        return nullptr;
    const std::optional<QByteArray> mark = m_engine->changeMark();
    if (!mark || *mark != m_kept->mark) {
        m_kept.reset();
        return nullptr;
    }
    return std::unique_ptr<Recordset>(new Recordset(*m_kept->rows));
}

void Database::keepRows(const Statement& statement, const Recordset& rows, const QByteArray& mark) {
    // Only a result that takes long to read is worth its memory; the largest (every place, at start-up)
    // is shared with the list anyway.
    constexpr int largeResult = 65536;
    // A result of 65535 rows is not kept and one of 65536 is. A small result also leaves an
    // earlier large one in place.
    if (rows.rowCount() < largeResult)
        return;
    // There is a single slot, so this replaces whatever was kept before.
    m_kept = Kept{statement.query, statement.params, mark, std::unique_ptr<Recordset>(new Recordset(rows))};
}

std::unique_ptr<Recordset> Database::OpenRecordset(const Statement& statement, RowsRead when) {
    // Returns before the engine is asked for anything, so a statement that fails does so only when
    // the rows are loaded, not here.
    if (when == RowsRead::WhenAsked) {
        std::unique_ptr<Recordset> rs(new Recordset(this, QString()));
        rs->m_loaded = false;
        rs->m_load = statement;
        return rs;
    }
    if (std::unique_ptr<Recordset> kept = keptRows(statement))
        return kept;
    // The mark is read before the rows: a change that comes between can only make the rows newer than
    // their mark, which then no longer matches.
    const std::optional<QByteArray> mark = m_engine->changeMark();
    std::unique_ptr<Recordset> rows(new Recordset(this, QString()));
    RowData data;
    m_engine->read(statement, data);
    // Done before the rows are counted and kept, so a repeated search gets the finished result
    // without this step running again.
    if (statement.form == Form::ForgivingSearch)
        forgiving::keepBest(data, statement);
    rows->take(std::move(data));
    // Without a mark nothing could later tell whether the rows are still current, so they are not
    // kept.
    if (mark)
        keepRows(statement, *rows, *mark);
    return rows;
}

// The count is taken on the caller's word and set without a query; nothing here compares it with
// the rows that are loaded later.
std::unique_ptr<Recordset> Database::OpenRecordset(const Statement& statement, long knownCount) {
    std::unique_ptr<Recordset> rs = OpenRecordset(statement, RowsRead::WhenAsked);
    rs->m_tableCount = knownCount;
    return rs;
}

std::unique_ptr<NameWindow> Database::OpenNameWindow(const Statement& statement) {
    return NameWindow::open(*m_engine, statement);
}

std::optional<std::int64_t> Database::SearchFindsFewer(const Statement& search, std::int64_t limit) {
    return m_engine->searchFindsFewer(search, limit);
}

// Takes either a table name or a whole query. A bare word such as "konum" becomes "SELECT * FROM
// konum", with its columns fetched now and its rows left for later. Text with a space or other
// sign in it, such as "SELECT konno FROM konum", is translated by toEngineSql and opened as a
// statement. The pattern also guards the joining below, where the name goes into the SQL unquoted.
std::unique_ptr<Recordset> Database::OpenRecordset(const QString& tableName) {
    static const QRegularExpression name(QStringLiteral("^\\w+$"));
    if (!name.match(tableName).hasMatch())
        return OpenRecordset(Statement{tableName, toEngineSql(tableName), {}});
    std::unique_ptr<Recordset> rs(new Recordset(this, tableName));
    rs->m_columns = m_engine->columnsOf(tableName);
    rs->m_loaded = false;
    const QString all = QStringLiteral("SELECT * FROM ") + tableName;
    rs->m_load = Statement{all, all, {}};
    return rs;
}

std::optional<std::int64_t> Database::highestPlaceNumber() {
    return m_engine->highestPlaceNumber();
}

// Only the first row of sehir counts. A name or a picture alone is enough for an answer; a missing
// table, no row, or a row with a blank name and no picture gives nothing.
std::optional<AtlasCity> Database::atlasCity() {
    if (!m_engine->hasTable(QStringLiteral("sehir")))
        return std::nullopt;
    const QString query = QStringLiteral("SELECT ad, resim FROM sehir");
    const auto rows = OpenRecordset(Statement{query, query, {}});
    if (rows->rowCount() == 0)
        return std::nullopt;
    AtlasCity city{rows->text(0, 0).trimmed(), rows->value(0, 1).toByteArray()};
    if (city.name.isEmpty() && city.picture.isEmpty())
        return std::nullopt;
    return city;
}

namespace {

// Reads by position, so a query that feeds it must select sno, bati, guney, dogu, kuzey in that
// order. The comparisons are written as negations so that a NaN is refused along with reversed or
// equal edges: west 30.5 with east 30.5 is no extent.
std::optional<SheetExtent> extentOf(Recordset& rows, int row) {
    bool ok[5] = {};
    SheetExtent e{rows.value(row, 0).toLongLong(&ok[0]), rows.value(row, 1).toDouble(&ok[1]),
                  rows.value(row, 2).toDouble(&ok[2]), rows.value(row, 3).toDouble(&ok[3]),
                  rows.value(row, 4).toDouble(&ok[4])};
    // A damaged row is no extent: the point it would give would be anywhere.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || !(e.west < e.east) ||
        !(e.south < e.north))
        return std::nullopt;
    return e;
}

} // namespace

// Nothing is the answer for a missing table, for a sheet without a row and for a row that extentOf
// refuses; the caller cannot tell these apart.
std::optional<SheetExtent> Database::sheetExtent(std::int64_t sheet) {
    if (!m_engine->hasTable(QLatin1String(sheetExtentTable)))
        return std::nullopt;
    const QString query =
        QStringLiteral("SELECT sno, bati, guney, dogu, kuzey FROM pafta_kapsam WHERE sno = ?");
    const auto rows = OpenRecordset(Statement{query, query, {qlonglong(sheet)}});
    if (rows->rowCount() == 0)
        return std::nullopt;
    return extentOf(*rows, 0);
}

// Rows that extentOf refuses are left out, so the list can be shorter than the table and its
// positions are not sheet numbers.
QList<SheetExtent> Database::sheetExtents() {
    QList<SheetExtent> extents;
    if (!m_engine->hasTable(QLatin1String(sheetExtentTable)))
        return extents;
    const QString query =
        QStringLiteral("SELECT sno, bati, guney, dogu, kuzey FROM pafta_kapsam ORDER BY sno");
    const auto rows = OpenRecordset(Statement{query, query, {}});
    for (int k = 0; k < rows->rowCount(); ++k)
        if (const auto e = extentOf(*rows, k))
            extents.append(*e);
    return extents;
}

// Both columns are needed: one without the other counts as not held.
bool Database::holdsPlacePoints() {
    const QStringList columns = m_engine->columnsOf(QStringLiteral("konum"));
    return columns.contains(QStringLiteral("konx")) && columns.contains(QStringLiteral("kony"));
}

// The check makes a repeated call harmless: once both columns are there, the engine is not asked
// to add them again.
void Database::addPlacePoints() {
    if (!holdsPlacePoints())
        m_engine->addPlacePointColumns();
}

bool Database::holdsNeighbourhoods() {
    return m_engine->columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn));
}

// Like addPlacePoints, does nothing when the column is already there.
void Database::addNeighbourhoods() {
    if (!holdsNeighbourhoods())
        m_engine->addNeighbourhoodColumn();
}

// The kept rows are not dropped here; keptRows relies on the engine's change mark to notice that a
// statement changed the data.
int Database::Execute(const Statement& statement) {
    return m_engine->execute(statement);
}

void Database::BeginTrans() {
    m_engine->begin();
}

void Database::CommitTrans() {
    m_engine->commit();
}

void Database::Rollback() {
    m_engine->rollback();
}

QStringList Database::IntegrityCheck() {
    return m_engine->integrityCheck();
}

} // namespace karvelo::mapdb
