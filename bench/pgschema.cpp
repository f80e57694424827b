// The cost of an atlas on a PostgreSQL server: making the schema, writing names through the trigger that
// keeps their sort keys and comparison forms, and the size of the indexes.
//   karvelo-bench-pgschema [--places N] [CONNINFO]   measures in a database karvelo_bench_pgschema on the
//                                                    server (default: KARVELO_TEST_PG), made anew
//   karvelo-bench-pgschema --print                   prints the schema's statements
//   karvelo-bench-pgschema --characters              prints karvelo_char's rows in COPY's text format
// Prints one line per figure: figure=<name> value=<x> unit=<u>.
#include "mapdb/server/pgschema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection connect(const QString& conninfo) {
    Connection c(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) {
        err << "Sunucuya bağlanılamadı: " << PQerrorMessage(c.get());
        return Connection(nullptr, &PQfinish);
    }
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

// Runs a statement; the first row's first value, or a null string on failure (told on stderr).
QString run(PGconn* c, const QString& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.toUtf8().constData()), &PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        err << sql.left(80) << ": " << PQerrorMessage(c);
        return QString();
    }
    return status == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0))
                                                               : QStringLiteral("");
}

bool copyIn(PGconn* c, const char* statement, const QByteArray& data) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, statement), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COPY_IN)
        return false;
    if (PQputCopyData(c, data.constData(), int(data.size())) != 1 || PQputCopyEnd(c, nullptr) != 1)
        return false;
    bool ok = true;
    while (PGresult* res = PQgetResult(c)) {
        ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    return ok;
}

void figure(const char* name, double value, const char* unit) {
    out << "figure=" << name << " value=" << QString::number(value, 'f', value < 100 ? 1 : 0)
        << " unit=" << unit << '\n';
    out.flush();
}

// Names much like a city's: a word, a kind of way, sometimes a number; some in lower case, some with
// circumflex letters or typographic punctuation, and one in a hundred with a letter of another script
// (the trigger's slower way).
const char* syntheticNames = R"(
INSERT INTO konum (konno, konad, konres)
SELECT g,
       CASE WHEN g % 100 = 0 THEN 'ΩMEGA ' || g
            WHEN g % 10 = 1 THEN lower((ARRAY['Atatürk','İnönü','Çamlık','Gülşen','Işıklar'])[1 + g / 10 % 5]) || ' sokak'
            ELSE (ARRAY['ATATÜRK','İNÖNÜ','ÇAMLIK','GÜLŞEN','IŞIKLAR','ÂŞIK VEYSEL','HÂKİM','O’NUN','YEŞİL',
                        'CUMHURİYET','İSTİKLAL','KIZILIRMAK','ÖĞRETMENLER','ŞEHİTLER','ZÜMRÜT','BAĞLAR',
                        'MİMAR SİNAN','KAZIM KARABEKİR','DUMLUPINAR','NİLÜFER'])[1 + g % 20]
                 || ' ' || (ARRAY['SOKAK','CADDESİ','BULVARI','MEYDANI','APARTMANI','SİTESİ','PARKI'])[1 + g / 20 % 7]
                 || CASE WHEN g % 3 = 0 THEN ' ' || (g % 997) ELSE '' END
       END,
       900 + g % 300
FROM generate_series(1, %1) AS g
)";

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString usage =
        QStringLiteral("Kullanım: karvelo-bench-pgschema [--places N] [BAĞLANTI] | --print | --characters\n");
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << usage;
        return 0;
    }
    if (args.contains(QStringLiteral("--print"))) {
        for (const QString& s : karvelo::mapdb::pg::schemaStatements())
            out << s << ";\n\n";
        return 0;
    }
    if (args.contains(QStringLiteral("--characters"))) {
        out.flush();
        const QByteArray rows = karvelo::mapdb::pg::characterTableCopy();
        return std::fwrite(rows.constData(), 1, size_t(rows.size()), stdout) == size_t(rows.size()) ? 0 : 1;
    }
    qint64 places = 1000000;
    const qsizetype at = args.indexOf(QStringLiteral("--places"));
    if (at >= 0 && at + 1 < args.size()) {
        places = args[at + 1].toLongLong();
        args.remove(at, 2);
    }
    const QString server = args.isEmpty() ? qEnvironmentVariable("KARVELO_TEST_PG") : args.first();
    if (server.isEmpty() || places <= 0) {
        err << usage;
        return 2;
    }
    const QString name = QStringLiteral("karvelo_bench_pgschema");
    {
        Connection admin = connect(server);
        if (!admin ||
            run(admin.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name)).isNull() ||
            run(admin.get(),
                QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name))
                .isNull())
            return 1;
    }
    Connection c = connect(server + QStringLiteral(" dbname=") + name);
    if (!c)
        return 1;

    QElapsedTimer t;
    t.start();
    run(c.get(), QStringLiteral("BEGIN"));
    for (const QString& s : karvelo::mapdb::pg::schemaStatements()) {
        if (run(c.get(), s).isNull())
            return 1;
    }
    const double statementsMs = t.nsecsElapsed() / 1e6;
    const QByteArray characters = karvelo::mapdb::pg::characterTableCopy();
    const double tableMs = t.nsecsElapsed() / 1e6 - statementsMs;
    if (!copyIn(c.get(), karvelo::mapdb::pg::characterTableCopyStatement, characters) ||
        run(c.get(), QStringLiteral("COMMIT")).isNull())
        return 1;
    figure("schema_statements_ms", statementsMs, "ms");
    figure("character_table_build_ms", tableMs, "ms");
    figure("schema_total_ms", t.nsecsElapsed() / 1e6, "ms");
    figure("character_rows", characters.count('\n'), "rows");

    // The floor: the same rows into a table without trigger and indexes.
    run(c.get(), QStringLiteral("CREATE TABLE plain_names (konno bigint, konad text, konres bigint)"));
    t.restart();
    QString sql = QString::fromUtf8(syntheticNames).arg(places);
    if (run(c.get(), QString(sql).replace(QStringLiteral("INTO konum"), QStringLiteral("INTO plain_names")))
            .isNull())
        return 1;
    figure("insert_plain_ms", t.nsecsElapsed() / 1e6, "ms");

    // The place table's indexes, as the schema makes them: dropped for the trigger's own cost, then made
    // again from the same statements.
    const QStringList statements = karvelo::mapdb::pg::schemaStatements();
    const QString indexPrefix = QStringLiteral("CREATE INDEX ");
    QStringList indexStatements, indexes;
    for (const QString& s : statements) {
        if (!s.startsWith(indexPrefix + QStringLiteral("konum_")))
            continue;
        indexStatements << s;
        indexes << s.mid(indexPrefix.size()).section(QLatin1Char(' '), 0, 0);
    }
    if (run(c.get(), QStringLiteral("DROP INDEX IF EXISTS %1").arg(indexes.join(QStringLiteral(", "))))
            .isNull())
        return 1;
    t.restart();
    if (run(c.get(), sql).isNull())
        return 1;
    figure("insert_trigger_ms", t.nsecsElapsed() / 1e6, "ms");
    run(c.get(), QStringLiteral("TRUNCATE konum"));

    t.restart();
    for (const QString& s : indexStatements) {
        if (run(c.get(), s).isNull())
            return 1;
    }
    if (run(c.get(), sql).isNull())
        return 1;
    figure("insert_trigger_indexes_ms", t.nsecsElapsed() / 1e6, "ms");

    run(c.get(), QStringLiteral("VACUUM ANALYZE konum"));
    for (const QString& relation :
         QStringList{QStringLiteral("konum")} + indexes +
             QStringList{QStringLiteral("konum_pkey"), QStringLiteral("plain_names")}) {
        const QString bytes = run(c.get(), QStringLiteral("SELECT pg_relation_size('%1')").arg(relation));
        out << "figure=size_" << relation
            << " value=" << QString::number(bytes.toDouble() / (1 << 20), 'f', 1) << " unit=MiB\n";
    }
    out << "figure=average_name_bytes value="
        << run(c.get(), QStringLiteral("SELECT round(avg(octet_length(konad)), 1) FROM konum"))
        << " unit=bytes\n";
    out << "figure=average_key_bytes value="
        << run(c.get(), QStringLiteral("SELECT round(avg(octet_length(konad_key)), 1) FROM konum"))
        << " unit=bytes\n";
    return 0;
}
