#include "mapdb/server/pgengine.h"

#include "mapdb/dberror.h"
#include "mapdb/forgiving.h"
#include "mapdb/placepoint.h"
#include "mapdb/schema.h"
#include "mapdb/searchruns.h"
#include "mapdb/server/pgconnection.h"
#include "mapdb/server/pgschema.h"
#include "mapdb/server/pgwording.h"
#include "mapdb/turkish.h"

#include <QHash>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
namespace karvelo::mapdb {

using namespace pg;

namespace {

// Columns the server keeps for itself: the row's identity and the name's order key and comparison form.
bool hiddenColumn(const QString& name) {
    return name == QLatin1String("id") || name == QLatin1String("konad_key") ||
           name == QLatin1String("konad_fold") || name == QLatin1String("konad_fold_short");
}

} // namespace

std::unique_ptr<PgEngine> PgEngine::open(const QString& conninfo, const QString& password, AtlasUse use) {
    std::unique_ptr<PgEngine> engine = openEmpty(conninfo, password);
    engine->checkAtlas(use == AtlasUse::Desk);
    // A desk's connection is kept for its next one; a copy's or a tool's closes with it, so that nothing
    // holds the database when its owner renames or drops it.
    engine->m_reusable = true;
    return engine;
}

void PgEngine::checkAtlas(bool upgradeRule) {
    const Result r = [&] {
        try {
            // With it, whether the atlas was made before its functions were fixed to its schema and the
            // change mark was bumped by its owner, and this role may make up for that.
            return run(
                QStringLiteral(
                    "SELECT value, coalesce((SELECT NOT prosecdef AND pg_has_role(proowner, "
                    "'USAGE') FROM pg_proc WHERE oid = to_regprocedure('karvelo_bump_change()')), "
                    "false), to_regprocedure('karvelo_gaps(text)') IS NOT NULL, "
                    "to_regprocedure('karvelo_runs(text)') IS NOT NULL, "
                    "coalesce(has_table_privilege(to_regclass('konum_trigram_sayi')::oid, 'SELECT'), "
                    "false), coalesce((SELECT f.value < $1 FROM karvelo_info f WHERE f.name = "
                    "'format'), true) AND coalesce(pg_has_role((SELECT relowner FROM pg_class WHERE "
                    "oid = to_regclass('konum')), 'USAGE'), false), EXISTS (SELECT FROM pg_index i JOIN "
                    "pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) WHERE "
                    "i.indexrelid = to_regclass('konum_order') AND a.attname = 'konad_fold_short') "
                    "FROM karvelo_info WHERE name = 'rule'"),
                {pg::atlasFormat}, false);
        } catch (const DbError& e) {
            if (e.failure() == DbFailure::NotADatabase || e.failure() == DbFailure::Statement)
                throw DbError(DbFailure::NotADatabase,
                              serverOpenFailureMessage(DbFailure::NotADatabase, m_place));
            throw;
        }
    }();
    if (r.rows() != 1)
        throw DbError(DbFailure::NotADatabase, serverOpenFailureMessage(DbFailure::NotADatabase, m_place));
    const std::int64_t rule = r.integer(0, 0);
    if (rule > comparisonRuleVersion)
        throw DbError(DbFailure::NotADatabase,
                      QStringLiteral("Harita sunucusundaki (%1) atlas programın daha yeni bir sürümüyle "
                                     "yapılmış; adları bu sürümden başka sıralıyor. Atlas değiştirilmedi; "
                                     "programın yeni sürümünü kurun.")
                          .arg(m_place));
    m_middleSlipIndex = r.boolean(0, 2);
    m_shortRunsIndex = r.boolean(0, 3);
    m_runCounts = r.boolean(0, 4);
    m_shortFold = r.boolean(0, 6);
    if (upgradeRule && r.boolean(0, 1))
        makeFunctionsSafe();
    if (rule < comparisonRuleVersion && upgradeRule)
        refreshRule();
    if (upgradeRule && r.boolean(0, 5))
        upgradeFormat();
}

void PgEngine::upgradeFormat() {
    // An atlas of an older format, opened by its owner: its rebuilds become the owner's alone and take the
    // writers' lock, its rungs split as they grow, and the server checks every name written from now on
    // (the names already stored stay as they are: checks NOT VALID). Once, in one transaction; when a desk
    // holds the table too long, the next open tries again.
    try {
        beginCopy();
        const Result has = run(QStringLiteral("SELECT to_regclass('konum_basamak') IS NOT NULL, "
                                              "to_regprocedure('karvelo_trigram_build()') IS NOT NULL"),
                               {}, true);
        QStringList statements;
        const auto functionsOf = [&statements](const QStringList& all) {
            for (const QString& statement : all) {
                if (!statement.startsWith(QLatin1String("CREATE TRIGGER")) &&
                    !statement.startsWith(QLatin1String("CREATE FUNCTION")))
                    statements << statement;
            }
        };
        if (has.boolean(0, 0))
            functionsOf(pg::nameLadderStatements());
        if (has.boolean(0, 1))
            functionsOf(pg::runCountStatements());
        for (const QString& statement : std::as_const(statements))
            run(statement, {}, true);
        const Result checks = run(QStringLiteral("SELECT conname::text FROM pg_constraint WHERE conrelid = "
                                                 "to_regclass('konum')"),
                                  {}, true);
        QStringList present;
        for (int i = 0; i < checks.rows(); ++i)
            present << checks.text(i, 0);
        for (const QString& check : pg::nameChecks()) {
            if (!present.contains(check.section(u' ', 1, 1)))
                run(QStringLiteral("ALTER TABLE konum ADD ") + check + QStringLiteral(" NOT VALID"), {},
                    true);
        }
        run(QStringLiteral("INSERT INTO karvelo_info (name, value) VALUES ('format', $1) ON CONFLICT (name) "
                           "DO UPDATE SET value = excluded.value"),
            {pg::atlasFormat}, true);
        commit();
    } catch (const DbError&) {
        rollback();
    }
}

void PgEngine::makeFunctionsSafe() {
    try {
        beginCopy();
        run(QStringLiteral("ALTER FUNCTION karvelo_bump_change() SECURITY DEFINER"), {}, true);
        run(pg::fixedSearchPaths(), {}, true);
        commit();
    } catch (const DbError&) {
        rollback();
    }
}

bool PgEngine::holdsAtlas() {
    const Result r =
        run(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND "
                           "tablename IN ('konum', 'hrt', 'karvelo_info', 'karvelo_char')"),
            {}, false);
    return r.integer(0, 0) > 0;
}

QStringList PgEngine::columnsOf(const QString& table) {
    const auto known = m_columns.constFind(table);
    if (known != m_columns.cend())
        return *known;
    QStringList names;
    const Result r =
        run(QStringLiteral(
                "SELECT attname::text FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 "
                "AND NOT attisdropped ORDER BY attnum"),
            {table}, false);
    for (int i = 0; i < r.rows(); ++i) {
        const QString name = r.text(i, 0);
        if (!hiddenColumn(name))
            names << name;
    }
    if (names.isEmpty())
        throw DbError(DbFailure::NotADatabase,
                      serverStatementFailureMessage(DbFailure::NotADatabase, m_place, false));
    m_columns.insert(table, names);
    return names;
}

bool PgEngine::hasTable(const QString& table) {
    const Result r = run(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {table}, false);
    return r.rows() == 1 && r.boolean(0, 0);
}

void PgEngine::addPlacePointColumns() {
    run(QStringLiteral(
            "ALTER TABLE konum ADD COLUMN IF NOT EXISTS konx integer, ADD COLUMN IF NOT EXISTS kony integer"),
        {}, true);
    m_columns.remove(QStringLiteral("konum"));
}

void PgEngine::addNeighbourhoodColumn() {
    run(QStringLiteral("ALTER TABLE konum ADD COLUMN IF NOT EXISTS mahalle text COLLATE \"C\" CHECK "
                       "(char_length(mahalle) <= %1)")
            .arg(maxPlaceNameLength),
        {}, true);
    // The forgiving search reads the few neighbourhoods from it, and finds their places through it.
    run(QStringLiteral("CREATE INDEX IF NOT EXISTS konum_mahalle ON konum (mahalle)"), {}, true);
    m_columns.remove(QStringLiteral("konum"));
}

QStringList PgEngine::placeNeighbourhoods() {
    if (!columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn)))
        return {};
    const std::optional<QByteArray> mark = changeMark();
    if (mark && m_neighbourhoods && m_neighbourhoods->first == *mark)
        return m_neighbourhoods->second;
    // One step of the index a neighbourhood (a town has some hundreds), where the index is there; a
    // column added by hand without it is read whole.
    const bool indexed = hasTable(QStringLiteral("konum_mahalle"));
    const Result r =
        run(indexed ? QStringLiteral("WITH RECURSIVE n(m) AS (SELECT min(mahalle) FROM konum UNION ALL "
                                     "SELECT (SELECT min(mahalle) FROM konum WHERE mahalle > n.m) FROM n "
                                     "WHERE n.m IS NOT NULL) SELECT m FROM n WHERE m IS NOT NULL")
                    : QStringLiteral("SELECT DISTINCT mahalle FROM konum WHERE mahalle IS NOT NULL"),
            {}, false);
    QStringList found;
    for (int row = 0; row < r.rows(); ++row)
        found << r.text(row, 0);
    if (mark)
        m_neighbourhoods.emplace(*mark, found);
    return found;
}

void PgEngine::read(const Statement& statement, RowData& rows) {
    if (statement.form == Form::ForgivingSearch) {
        const ForgivingQueries f = forgivingSearch(statement);
        if (f.first) {
            readRows(*f.first, rows);
            if (rows.rowids.size() < size_t(forgiving::mostListed)) {
                rows = RowData{};
                readRows(f.rest, rows);
            }
        } else {
            readRows(f.rest, rows);
        }
    } else {
        readRows(worded(statement), rows);
    }
    if (statement.form == Form::ForgivingSearch && forgiving::stageOf(statement) == 1) {
        m_unforgiven.reset();
        if (rows.rowids.size() == 0) {
            if (const std::optional<QByteArray> mark = changeMark())
                m_unforgiven.emplace(forgiving::termsOf(statement), *mark);
        }
    }
}

void PgEngine::readRows(const Query& query, RowData& rows) {
    ensureConnected();
    const Params p(query.params);
    const QByteArray text = query.sql.toUtf8();
    if (!PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(),
                           p.lengths.data(), p.formats.data(), 1))
        fail(nullptr, QString::fromUtf8(PQerrorMessage(m_conn)), false);
    // Row by row: a million places never stand twice in memory, once as the server's answer and once as
    // the recordset's.
    PQsetSingleRowMode(m_conn);
    rows.table = query.table;
    bool described = false;
    QByteArray failedState;
    QString failure;
    bool failed = false;
    bool unreadable = false;
    bool malformed = false;
    int neededColumn = 0; // the last result column a recordset column reads
    for (const int c : query.picked)
        neededColumn = std::max(neededColumn, c);
    // What the answer has taken so far: a server that sends without end must not take the desk's memory.
    std::int64_t received = 0;
    bool tooLarge = false;
    for (;;) {
        if (!tooLarge)
            awaitAnswer(false);
        PGresult* r = PQgetResult(m_conn);
        if (!r)
            break;
        const Result result(r);
        const ExecStatusType status = PQresultStatus(r);
        if (malformed || tooLarge)
            continue;
        if (failed || (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)) {
            if (!failed && status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
                failed = true;
                failedState = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                failure = QString::fromUtf8(PQresultErrorMessage(r));
            }
            continue;
        }
        if (!described) {
            described = true;
            if (query.table.isEmpty()) {
                for (int c = 0; c < PQnfields(r); ++c)
                    rows.columns << QString::fromUtf8(PQfname(r, c));
                rows.data.resize(size_t(PQnfields(r)));
            } else {
                rows.columns = query.columns;
                rows.data.resize(query.picked.size());
            }
        }
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int c = 0; c < PQnfields(r); ++c)
                received += PQgetlength(r, row, c) + 16;
            if (received > answerLimit()) {
                // The rest is not waited for: the connection is ended here, and made anew next time.
                tooLarge = true;
                shutConnection();
                break;
            }
            if (query.table.isEmpty()) {
                if (size_t(PQnfields(r)) != rows.data.size()) {
                    malformed = true;
                    break;
                }
                rows.rowids.appendInteger(0);
                for (int c = 0; c < PQnfields(r); ++c) {
                    malformed |= !readableField(r, row, c);
                    unreadable |= !appendValue(rows.data[size_t(c)], r, row, c);
                }
                continue;
            }
            if (!readableField(r, row, 0) || PQgetisnull(r, row, 0) || PQftype(r, 0) != int8Oid ||
                PQnfields(r) <= neededColumn) {
                malformed = true;
                break;
            }
            rows.rowids.appendInteger(bigEndian(PQgetvalue(r, row, 0), 8));
            for (size_t c = 0; c < query.picked.size(); ++c) {
                if (query.picked[c] < 0)
                    rows.data[c].appendPending();
                else if (!readableField(r, row, query.picked[c]))
                    malformed = true;
                else
                    unreadable |= !appendValue(rows.data[c], r, row, query.picked[c]);
            }
        }
    }
    if (!tooLarge && (failed || PQstatus(m_conn) != CONNECTION_OK))
        fail(failedState.isEmpty() ? nullptr : failedState.constData(), failure, false);
    if (tooLarge) {
        throw DbError(DbFailure::Statement,
                      QStringLiteral("Harita sunucusunun (%1) yanıtı çok büyük (%2 MB'tan fazla); okunmadı.")
                          .arg(m_place)
                          .arg(answerLimit() >> 20));
    }
    if (malformed)
        throw malformedAnswer(m_place);
    if (unreadable)
        throw DbError(DbFailure::Statement, QStringLiteral("Sunucudan gelen bir sütunun türü okunamıyor."));
}

QVariant PgEngine::readField(const QString& table, const QString& column, std::int64_t rowid) {
    if (!columnsOf(table).contains(column))
        throw DbError(DbFailure::Statement,
                      QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(column));
    const Result r = run(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table +
                             QStringLiteral(" WHERE id = $1"),
                         {qlonglong(rowid)}, false);
    if (r.rows() == 0)
        return {};
    ColumnValues value;
    if (!appendValue(value, r.get(), 0, 0))
        throw malformedAnswer(m_place);
    return value.get(0);
}

long PgEngine::countRows(const QString& table) {
    columnsOf(table); // a table the atlas knows, never a text made into a statement
    const Result r = run(QStringLiteral("SELECT count(*) FROM ") + table, {}, false);
    return long(r.integer(0, 0));
}

std::optional<std::int64_t> PgEngine::highestPlaceNumber() {
    // The server keeps place numbers as whole numbers only.
    const Result r = run(QStringLiteral("SELECT max(konno) FROM konum"), {}, false);
    if (r.isNull(0, 0))
        return std::nullopt;
    return r.integer(0, 0);
}

int PgEngine::execute(const Statement& statement) {
    const Query q = worded(statement);
    const Result r = run(q.sql, q.params, true);
    return QByteArray(PQcmdTuples(r.get())).toInt();
}

void PgEngine::updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                         std::int64_t rowid) {
    const QStringList known = columnsOf(table);
    QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
    for (int i = 0; i < names.size(); ++i) {
        if (!known.contains(names[i]))
            throw DbError(DbFailure::Statement,
                          QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(names[i]));
        sql += (i ? QStringLiteral(", ") : QString()) + names[i] + QStringLiteral(" = $") +
               QString::number(i + 1);
    }
    sql += QStringLiteral(" WHERE id = $") + QString::number(names.size() + 1);
    QVariantList params = values;
    params << qlonglong(rowid);
    run(sql, params, true);
}

std::int64_t PgEngine::insertRow(const QString& table, const QStringList& names, const QVariantList& values) {
    const QStringList known = columnsOf(table);
    QStringList placeholders;
    for (int i = 0; i < names.size(); ++i) {
        if (!known.contains(names[i]))
            throw DbError(DbFailure::Statement,
                          QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(names[i]));
        placeholders << u'$' + QString::number(i + 1);
    }
    const Result r = run(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                             names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                             placeholders.join(QStringLiteral(", ")) + QStringLiteral(") RETURNING id"),
                         values, true);
    return r.integer(0, 0);
}

std::optional<std::vector<NameRung>> PgEngine::nameLadder() {
    // An atlas made before the ladder, or a desk that may not read it, reads its lists whole.
    const Result has = run(QStringLiteral("SELECT to_regclass('konum_basamak') IS NOT NULL AND "
                                          "has_table_privilege('konum_basamak', 'SELECT')"),
                           {}, false);
    if (has.rows() != 1 || !has.boolean(0, 0))
        return std::nullopt;
    const Result r =
        run(QStringLiteral("SELECT id, ad_key, sayi FROM konum_basamak ORDER BY ad_key"), {}, false);
    std::vector<NameRung> ladder;
    ladder.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        const std::int64_t id = r.integer(i, 0);
        const std::int64_t places = r.integer(i, 2);
        // The rungs come in the key order, and their numbers with it.
        if (!ladder.empty() && id <= ladder.back().id)
            throw malformedAnswer(m_place);
        // The first rung, at the empty key, holds the order's start: it is read without a bound.
        ladder.push_back({id, i == 0 ? QVariant() : QVariant(r.bytes(i, 1)), places});
    }
    if (ladder.empty())
        return std::nullopt;
    return ladder;
}

NameOnLadder PgEngine::locateName(const QString& name) {
    const QByteArray key = pg::sortKey(name.toUtf8().toStdString());
    // "konad_key <= $1" follows from the pair's bound but tells the planner the stretch is one rung: with
    // the rung's key unknown at planning it otherwise guesses a third of the order from a late letter on
    // and counts the whole table (a tenth of a second at a million places).
    const Result r =
        run(QStringLiteral(
                "SELECT r.id, (SELECT count(*) FROM konum WHERE konad_key >= r.ad_key AND konad_key <= "
                "$1::bytea AND (konad_key, konad) < ($1::bytea, $2::text)) FROM (SELECT id, ad_key FROM "
                "konum_basamak "
                "WHERE ad_key <= $1::bytea ORDER BY ad_key DESC LIMIT 1) r"),
            {key, name}, false);
    if (r.rows() != 1)
        throw malformedAnswer(m_place);
    return {r.integer(0, 0), r.integer(0, 1)};
}

std::int64_t PgEngine::countOnSheet(std::int64_t sheet, const std::optional<QString>& before) {
    // A place of no name has the empty key, before every name's.
    const Result r =
        before
            ? run(QStringLiteral("SELECT count(*) FROM konum WHERE konres = $1 AND (konad_key, konad) < "
                                 "($2::bytea, $3::text)"),
                  {qlonglong(sheet), pg::sortKey(before->toUtf8().toStdString()), *before}, false)
            : run(QStringLiteral("SELECT count(*) FROM konum WHERE konres = $1"), {qlonglong(sheet)}, false);
    if (r.rows() != 1)
        throw malformedAnswer(m_place);
    return r.integer(0, 0);
}

std::optional<std::int64_t> PgEngine::searchFindsFewer(const Statement& search, std::int64_t limit) {
    if (m_runCounts && search.form == Form::Search) {
        // The rarest run of the terms bounds the places found from above, without reading a place.
        const std::vector<std::u32string> runs = runsEveryFoundNameHolds(search.searchTerms);
        if (runs.empty())
            return std::nullopt;
        const std::vector<std::int64_t> holding = namesHolding(runs);
        const std::int64_t most = *std::min_element(holding.begin(), holding.end());
        if (most >= limit)
            return std::nullopt;
        return most;
    }
    // An atlas made before it kept its runs' counts: the search counted, up to the limit only (a broad one
    // stops early in the name order, a narrow one is served by the search index). Without the short runs'
    // condition: where most names hold the run, the server would test it on every place it counts, and
    // where few do, the read that follows has it.
    if (search.form != Form::Search && search.form != Form::PlacesByLetter)
        return std::nullopt;
    const Condition found = patternWhere(search, search.form != Form::Search);
    QVariantList params = found.params;
    params << qlonglong(limit);
    const Result r = run(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM konum") + found.where +
                             QStringLiteral(" LIMIT $%1) f").arg(params.size()),
                         params, false);
    if (r.rows() != 1)
        throw malformedAnswer(m_place);
    const std::int64_t n = r.integer(0, 0);
    if (n < 0 || n >= limit)
        return std::nullopt;
    return n;
}

std::optional<QByteArray> PgEngine::changeMark() {
    if (m_inTransaction || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return std::nullopt;
    const Result r = run(QStringLiteral("SELECT mark FROM karvelo_change"), {}, false);
    if (r.rows() != 1)
        return std::nullopt;
    return QByteArray::number(qlonglong(r.integer(0, 0)));
}

QStringList PgEngine::integrityCheck() {
    QStringList problems;
    const Result rule = run(QStringLiteral("SELECT value FROM karvelo_info WHERE name = 'rule'"), {}, false);
    if (rule.rows() != 1 || rule.integer(0, 0) != comparisonRuleVersion)
        problems << QStringLiteral("Atlasın ad karşılaştırma kuralı bu sürümünkinden farklı.");
    const Result keys =
        run(QStringLiteral("SELECT count(*) FROM konum WHERE konad_key IS DISTINCT FROM "
                           "coalesce(karvelo_key(konad), '\\x'::bytea) OR konad_fold IS DISTINCT "
                           "FROM karvelo_fold(konad)") +
                (m_shortFold ? QStringLiteral(" OR konad_fold_short IS DISTINCT FROM CASE WHEN "
                                              "octet_length(konad_fold) <= %1 THEN konad_fold END")
                                   .arg(pg::shortFoldBytes)
                             : QString()),
            {}, false);
    if (keys.integer(0, 0) > 0)
        problems << QStringLiteral("%1 yerin sıralama anahtarı ya da karşılaştırma biçimi adıyla uyuşmuyor.")
                        .arg(keys.integer(0, 0));
    return problems;
}

void PgEngine::refreshRule() {
    // An atlas made under an older comparison rule: its character table, and with it every name's key and
    // comparison form, are made again under this one, once, by the first desk that may. Until one can,
    // the lists keep the order they were stored in, as on the file. A desk that may not never asks for
    // the add's lock to find out.
    const Result may = run(
        QStringLiteral("SELECT has_table_privilege('karvelo_char', 'DELETE') AND "
                       "has_table_privilege('karvelo_char', 'INSERT') AND "
                       "has_table_privilege('karvelo_info', 'UPDATE') AND "
                       "has_table_privilege('konum', 'UPDATE') AND has_table_privilege('konum', 'SELECT')"),
        {}, false);
    if (may.rows() != 1 || !may.boolean(0, 0))
        return;
    try {
        begin();
        run(QStringLiteral("DELETE FROM karvelo_char"), {}, true);
        copyIn(pg::characterTableCopyStatement, pg::characterTableCopy());
        run(QStringLiteral("UPDATE konum SET konad = konad"), {}, true);
        // Only from the rule read at the open: a desk that made it newer meanwhile is not undone.
        run(QStringLiteral("UPDATE karvelo_info SET value = $1 WHERE name = 'rule' AND value < $1"),
            {comparisonRuleVersion}, true);
        commit();
    } catch (const DbError&) {
        rollback();
    }
}

} // namespace karvelo::mapdb
