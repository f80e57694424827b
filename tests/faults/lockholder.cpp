// A desk that stops inside an add: it takes the add's lock, writes its place, prints "INSIDE" and its
// server session's process number, and commits only when a line comes on its input. The test freezes or
// kills it while it waits there.
//   karvelo_fault_holder CONNINFO NAME
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

using namespace karvelo::mapdb;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    try {
        auto db = Database::OpenServer(args[1], {});
        db->BeginTrans();
        const qlonglong next = db->highestPlaceNumber().value_or(0) + 1;
        const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
        db->Execute(Statement{insert, insert, {next, args[2], 1005}});
        const QString self = QStringLiteral("SELECT pg_backend_pid()");
        const auto pid = db->OpenRecordset(Statement{self, self, {}});
        std::printf("INSIDE %lld\n", static_cast<long long>(pid->integer(0, 0)));
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        db->CommitTrans();
        std::printf("SAVED\n");
    } catch (const DbError& e) {
        std::printf("FAILED %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
