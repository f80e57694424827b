// Moving a whole atlas to the server: its tables and indexes made, its rows written by COPY.
#include "mapdb/server/pgengine.h"

#include "mapdb/placepoint.h"
#include "mapdb/server/pgconnection.h"
#include "mapdb/server/pgschema.h"

namespace karvelo::mapdb {

using namespace pg;

void PgEngine::createSchema() {
    beginCopy();
    try {
        createTables();
        createIndexes();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

namespace {

// COPY's text form of one value.
void appendCopyValue(QByteArray& out, const QVariant& v) {
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    const QByteArray text =
        v.typeId() == QMetaType::QString ? v.toString().toUtf8() : QByteArray::number(v.toLongLong());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// The schema's statements that make an index: after a copy they are made over all its rows at once,
// which takes a third less time than keeping them up to date row by row.
bool makesIndex(const QString& statement) {
    static const QRegularExpression index(QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return index.match(statement).hasMatch();
}

} // namespace

void PgEngine::copyPlaces(const std::vector<std::int64_t>& ids, const std::vector<QVariant>& numbers,
                          const std::vector<QVariant>& names, const std::vector<QVariant>& sheets,
                          const std::vector<QVariant>& xs, const std::vector<QVariant>& ys,
                          const std::vector<QVariant>& neighbourhoods) {
    const bool pointed = xs.size() == ids.size() && ys.size() == ids.size() && !ids.empty();
    const bool withNeighbourhoods = neighbourhoods.size() == ids.size() && !ids.empty();
    if (withNeighbourhoods &&
        !columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn)))
        addNeighbourhoodColumn();
    ensureConnected();
    const QByteArray copy = QByteArray("COPY konum (id, konno, konad, konres") +
                            (pointed ? ", konx, kony" : "") + (withNeighbourhoods ? ", mahalle" : "") +
                            ") FROM STDIN";
    Result start(PQexec(m_conn, copy.constData()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN)
        fail(PQresultErrorField(start.get(), PG_DIAG_SQLSTATE), QString::fromUtf8(PQerrorMessage(m_conn)),
             true);
    QByteArray chunk;
    bool sent = true;
    for (size_t i = 0; i < ids.size() && sent; ++i) {
        chunk += QByteArray::number(qlonglong(ids[i]));
        chunk += '\t';
        appendCopyValue(chunk, numbers[i]);
        chunk += '\t';
        appendCopyValue(chunk, names[i]);
        chunk += '\t';
        appendCopyValue(chunk, sheets[i]);
        if (pointed) {
            chunk += '\t';
            appendCopyValue(chunk, xs[i]);
            chunk += '\t';
            appendCopyValue(chunk, ys[i]);
        }
        if (withNeighbourhoods) {
            chunk += '\t';
            appendCopyValue(chunk, neighbourhoods[i]);
        }
        chunk += '\n';
        if (chunk.size() > (1 << 20) || i + 1 == ids.size()) {
            sent = PQputCopyData(m_conn, chunk.constData(), int(chunk.size())) == 1;
            chunk.clear();
        }
    }
    if (!sent || PQputCopyEnd(m_conn, nullptr) != 1)
        fail(nullptr, QString::fromUtf8(PQerrorMessage(m_conn)), true);
    endCopy(true);
}

// The server's word on a copy whose rows were sent (or not): a refusal with its state and the constraint
// it names, after every result of the copy has been read.
void PgEngine::endCopy(bool sent) {
    Result done(PQgetResult(m_conn));
    const bool ok = sent && PQresultStatus(done.get()) == PGRES_COMMAND_OK;
    const QByteArray state(ok ? "" : PQresultErrorField(done.get(), PG_DIAG_SQLSTATE));
    const QByteArray constraint(ok ? nullptr : PQresultErrorField(done.get(), PG_DIAG_CONSTRAINT_NAME));
    const QString why = QString::fromUtf8(PQerrorMessage(m_conn));
    while (PGresult* rest = PQgetResult(m_conn))
        PQclear(rest);
    if (!ok)
        fail(state.isEmpty() ? nullptr : state.constData(), why, true, constraint);
}

void PgEngine::afterCopy() {
    for (const char* table : {"konum", "hrt"})
        run(QStringLiteral(
                // Rows of a file may have identities of 0 and below; new ones start at 1 all the same.
                "SELECT setval(pg_get_serial_sequence('%1', 'id'), greatest(max(id), 0) + 1, false) FROM %1")
                .arg(QLatin1String(table)),
            {}, true);
    // The rungs over the places just copied: until now they all stood on the first.
    run(QStringLiteral("SELECT karvelo_ladder_build()"), {}, true);
    run(QStringLiteral("SELECT karvelo_trigram_build()"), {}, true);
}

void PgEngine::copyIn(const char* statement, const QByteArray& rows) {
    ensureConnected();
    Result copy(PQexec(m_conn, statement));
    if (PQresultStatus(copy.get()) != PGRES_COPY_IN)
        fail(PQresultErrorField(copy.get(), PG_DIAG_SQLSTATE), QString::fromUtf8(PQerrorMessage(m_conn)),
             true);
    endCopy(PQputCopyData(m_conn, rows.constData(), int(rows.size())) == 1 &&
            PQputCopyEnd(m_conn, nullptr) == 1);
}

void PgEngine::beginCopy() {
    run(QStringLiteral("BEGIN"), {}, true);
    m_inTransaction = true;
    // A whole atlas takes longer than a desk's statement; the copy's own steps and stop are its limit.
    run(QString::fromLatin1(untimedTransaction), {}, true);
    m_unlimited = true;
}

void PgEngine::beginSnapshot() {
    run(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), {}, false);
    m_inTransaction = true;
    run(QString::fromLatin1(untimedTransaction), {}, false);
    m_unlimited = true;
}

void PgEngine::createTables() {
    for (const QString& statement : pg::schemaStatements()) {
        if (!makesIndex(statement))
            run(statement, {}, true);
    }
    m_columns.clear();
    copyIn(pg::characterTableCopyStatement, pg::characterTableCopy());
}

void PgEngine::createIndexes() {
    for (const QString& statement : pg::schemaStatements()) {
        if (makesIndex(statement))
            run(statement, {}, true);
    }
    for (const QStringList& statements : {pg::nameLadderStatements(), pg::runCountStatements()}) {
        for (const QString& statement : statements)
            run(statement, {}, true);
    }
}

void PgEngine::copySheet(std::int64_t id, const QVariant& sheet, const QVariant& mosaic,
                         const QVariant& picture) {
    run(QStringLiteral("INSERT INTO hrt (id, sno, resim1, resim) VALUES ($1, $2, $3, $4)"),
        {qlonglong(id), sheet, mosaic, picture}, true);
}

void PgEngine::analyze() {
    // Statistics and a visibility map at once, rather than when the server's own cleaner comes by: the
    // lists are index-only scans, and the first desk after a copy would otherwise read the whole table.
    if (PQstatus(m_conn) == CONNECTION_OK) {
        Result(PQexec(m_conn,
                      "SELECT pg_catalog.set_config(name, reset_val, false) FROM pg_catalog.pg_settings "
                      "WHERE name = 'statement_timeout'"));
        Result(PQexec(m_conn, "VACUUM (ANALYZE) konum, hrt"));
    }
}

} // namespace karvelo::mapdb
