/*
 * Gives tests an atlas on the PostgreSQL server, copied from an atlas file, and ways to disturb it
 * from outside. serverAtlasFrom() returns the connection string that the other functions take;
 * they pick the database name out of it and connect with the test server's own login, which must
 * be a superuser.
 */
#include "support/serveratlas.h"

#include "support/pgserver.h"

#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/statements.h"

#include <QtGlobal>

#include <libpq-fe.h>

namespace karvelo::testing {

using mapdb::Statement;

QString serverAtlasFrom(const QString& filePath, const QString& name) {
    const QString conninfo = freshDatabase(name);
    if (conninfo.isEmpty())
        return {};
    auto file = mapdb::Database::OpenDatabase(
        filePath, false, true,
        mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
    // The schema and the places go through the engine directly, before it is moved into a Database
    // for the sheets. After the move, engine must not be used; the last step reaches it through
    // server.engine().
    auto engine = mapdb::PgEngine::openEmpty(conninfo, {});
    engine->createSchema();
    const QString placesQuery =
        QStringLiteral("SELECT _rowid_, konno, konad, konres FROM konum ORDER BY _rowid_");
    auto places = file->OpenRecordset(Statement{placesQuery, placesQuery, {}});
    // Four parallel lists: index r is the same row in each. The numbers stay QVariant, so a text
    // or a fraction in konno is not forced into an integer.
    std::vector<std::int64_t> ids;
    std::vector<QVariant> numbers, names, sheets;
    for (int r = 0; r < places->rowCount(); ++r) {
        ids.push_back(places->integer(r, 0));
        numbers.push_back(places->value(r, 1));
        names.push_back(places->value(r, 2));
        sheets.push_back(places->value(r, 3));
    }
    engine->copyPlaces(ids, numbers, names, sheets);
    mapdb::Database server(std::move(engine));
    const QString sheetsQuery =
        QStringLiteral("SELECT _rowid_, sno, resim, resim1 FROM hrt ORDER BY _rowid_");
    auto rows = file->OpenRecordset(Statement{sheetsQuery, sheetsQuery, {}});
    // The file's _rowid_ becomes id, so the sheets keep their identity and order.
    const QString insert = QStringLiteral("INSERT INTO hrt (id, sno, resim, resim1) VALUES (?, ?, ?, ?)");
    for (int r = 0; r < rows->rowCount(); ++r)
        server.Execute(
            {insert, insert, {rows->value(r, 0), rows->value(r, 1), rows->value(r, 2), rows->value(r, 3)}});
    // Comes last, when both tables have their rows.
    static_cast<mapdb::PgEngine&>(server.engine()).afterCopy();
    return conninfo;
}

QString superuserConnection(const QString& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    QString dbname;
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (o->val && qstrcmp(o->keyword, "dbname") == 0)
            dbname = QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    // Appended as keyword=value, so testServer() must hold that form and not a URI; the later
    // dbname wins over an earlier one. The name goes in unquoted and must have no spaces or
    // quotes.
    return testServer() + QStringLiteral(" dbname=") + dbname;
}

bool runAsSuperuser(const QString& conninfo, const QString& sql) {
    PGconn* conn = PQconnectdb(superuserConnection(conninfo).toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        // PQexec reports only the last result; after an error it runs no further statements, so a
        // failure anywhere in sql shows here.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
    }
    if (!ok)
        qWarning("superuser statement failed: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return ok;
}

bool ensureRole(const QString& conninfo, const QString& role) {
    // Roles belong to the whole server and outlive the test's database, hence the check. role must
    // be a plain lower-case name: unquoted, Desk would be created as desk, and the exact
    // comparison would miss it next time.
    return runAsSuperuser(
        conninfo, QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') "
                                 "THEN CREATE ROLE %1 LOGIN; END IF; END$$")
                      .arg(role));
}

bool dropDeskConnections(const QString& conninfo) {
    // Leaves out its own session, which would otherwise end itself and report failure. With no
    // other session open it still returns true.
    return runAsSuperuser(conninfo,
                          QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                         "datname = current_database() AND pid <> pg_backend_pid()"));
}

} // namespace karvelo::testing
