/*
 * Finds the PostgreSQL server for the tests and makes throwaway databases on it. freshDatabase()
 * connects with the string from testServer(), creates a database, notes its name in madeDatabases
 * and returns the server's settings with that name put in. When the process ends normally, the
 * destructor of madeDatabases connects once more and drops what was noted.
 */
#include "support/pgserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QtGlobal>

#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace karvelo::testing {

// Other exceptions than DbError pass through to the caller. When nothing is thrown, message keeps
// what it held before.
mapdb::DbFailure failureOf(const std::function<void()>& action, QString* message) {
    try {
        action();
    } catch (const mapdb::DbError& e) {
        if (message)
            *message = e.message();
        return e.failure();
    }
    return mapdb::DbFailure::Statement;
}

QString testServer() {
    // A variable that is set but empty counts as not set, and the first line of the file is used
    // instead.
    const QString fromEnvironment = qEnvironmentVariable("KARVELO_TEST_PG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QFile file(QStringLiteral(KARVELO_PG_SERVER_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

bool testServerRequired() {
    // Being set is enough, whatever the value: 0 or an empty text also makes the server required.
    return qEnvironmentVariableIsSet("KARVELO_TEST_PG_REQUIRED");
}

namespace {

// A conninfo value in single quotes, as libpq reads it.
QString quoted(const QString& value) {
    QString v = value;
    // Backslashes go first; otherwise those put before the quotes would be doubled too. a'b\c
    // becomes 'a\'b\\c'.
    v.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
        .replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

// The databases this process made, dropped when it ends: on a shared test server they would otherwise
// pile up, one set a run.
class MadeDatabases {
public:
    void add(std::string name) {
        std::lock_guard lock(m_mutex);
        m_names.push_back(std::move(name));
    }
    ~MadeDatabases() {
        if (m_names.empty())
            return;
        const QString server = testServer();
        std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(server.toUtf8().constData()), &PQfinish);
        if (PQstatus(c.get()) != CONNECTION_OK)
            return;
        for (const std::string& name : m_names) {
            std::unique_ptr<char, decltype(&PQfreemem)> identifier(
                PQescapeIdentifier(c.get(), name.data(), name.size()), &PQfreemem);
            // FORCE ends sessions still open on the database, which would otherwise block the
            // drop. Each name gets its own PQexec because DROP DATABASE cannot run in a
            // transaction, and several statements in one call would form one.
            const std::string sql =
                "DROP DATABASE IF EXISTS " + std::string(identifier.get()) + " WITH (FORCE)";
            PQclear(PQexec(c.get(), sql.c_str()));
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

MadeDatabases madeDatabases;

} // namespace

// With prefix atlas, process 4711 and a draw of 31 the name is atlas_4711_0000001f. Keep the
// prefix short: PostgreSQL cuts names to 63 bytes, and the cut would take the random end first.
QString freshDatabase(const QString& prefix) {
    const QString server = testServer();
    if (server.isEmpty())
        return QString();
    // A name of this process's own, so that two runs on one machine or one shared server never drop each
    // other's databases; the prefix says which test made it.
    const QString name = QStringLiteral("%1_%2_%3")
                             .arg(prefix)
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(server.toUtf8().constData()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) {
        qWarning("Test server: %s", PQerrorMessage(c.get()));
        return QString();
    }
    const QByteArray utf8 = name.toUtf8();
    std::unique_ptr<char, decltype(&PQfreemem)> identifier(
        PQescapeIdentifier(c.get(), utf8.constData(), size_t(utf8.size())), &PQfreemem);
    // template0 accepts an encoding that differs from the server's usual one; template1 may refuse
    // it.
    const QString create = QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'");
    std::unique_ptr<PGresult, decltype(&PQclear)> r(
        PQexec(c.get(), create.arg(QString::fromUtf8(identifier.get())).toUtf8().constData()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        qWarning("Test server: %s", PQerrorMessage(c.get()));
        return QString();
    }
    // Noted only once the database exists, so a failed CREATE leaves nothing to drop.
    madeDatabases.add(utf8.toStdString());
    // The server's own settings, with the new database's name.
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(server.toUtf8().constData(), nullptr), &PQconninfoFree);
    QStringList parts;
    // The array lists the keywords libpq knows, with a null val where neither the string nor a
    // default sets one, and ends at a null keyword.
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
        if (o->val && qstrcmp(o->keyword, "dbname") != 0)
            parts << QString::fromUtf8(o->keyword) + u'=' + quoted(QString::fromUtf8(o->val));
    }
    parts << QStringLiteral("dbname=") + quoted(name);
    return parts.join(u' ');
}

} // namespace karvelo::testing
