#include "support/pgserver.h"

#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include <libpq-fe.h>

#include <memory>

namespace karvelo::testing {

QString testServer() {
    const QString fromEnvironment = qEnvironmentVariable("KARVELO_TEST_PG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QFile file(QStringLiteral(KARVELO_PG_SERVER_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

bool testServerRequired() {
    return qEnvironmentVariableIsSet("KARVELO_TEST_PG_REQUIRED");
}

namespace {

// A conninfo value in single quotes, as libpq reads it.
QString quoted(const QString& value) {
    QString v = value;
    v.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
        .replace(QStringLiteral("'"), QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
}

} // namespace

QString freshDatabase(const QString& name) {
    const QString server = testServer();
    if (server.isEmpty())
        return QString();
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(server.toUtf8().constData()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) {
        qWarning("Test server: %s", PQerrorMessage(c.get()));
        return QString();
    }
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr); // "does not exist, skipping"
    const QByteArray utf8 = name.toUtf8();
    std::unique_ptr<char, decltype(&PQfreemem)> identifier(
        PQescapeIdentifier(c.get(), utf8.constData(), size_t(utf8.size())), &PQfreemem);
    for (const QString& sql : {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)"),
                               QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'")}) {
        std::unique_ptr<PGresult, decltype(&PQclear)> r(
            PQexec(c.get(), sql.arg(QString::fromUtf8(identifier.get())).toUtf8().constData()), &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            qWarning("Test server: %s", PQerrorMessage(c.get()));
            return QString();
        }
    }
    // The server's own settings, with the new database's name.
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(server.toUtf8().constData(), nullptr), &PQconninfoFree);
    QStringList parts;
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
        if (o->val && qstrcmp(o->keyword, "dbname") != 0)
            parts << QString::fromUtf8(o->keyword) + u'=' + quoted(QString::fromUtf8(o->val));
    }
    parts << QStringLiteral("dbname=") + quoted(name);
    return parts.join(u' ');
}

} // namespace karvelo::testing
