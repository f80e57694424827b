#pragma once

#include "mapdb/dberror.h"

#include <QString>

#include <functional>

namespace karvelo::testing {

// The kind of the DbError an action throws, its message into message; Statement when it throws none (a
// test compares it with the kind it expects, and the message says what happened instead).
mapdb::DbFailure failureOf(const std::function<void()>& action, QString* message = nullptr);

// The private PostgreSQL server of the test run (scripts/pg-server.sh): KARVELO_TEST_PG, or the server
// ctest's fixture started for this build; empty when there is none.
QString testServer();

// True when the test must not go without a server: ctest starts one for the tests that name the fixture
// (karvelo_add_test ... PG), so there a missing server is a fault rather than a reason to skip.
bool testServerRequired();

// A new database on the test server, in UTF8, named prefix and a suffix of this process's own (so that
// runs side by side, on one machine or one shared server, never meet) and dropped when the process ends;
// its connection string, or empty (with a warning saying why) when there is no server or it failed.
QString freshDatabase(const QString& prefix);

} // namespace karvelo::testing

// Skips the test when there is no test server, or fails it where ctest should have started one; else
// declares conninfo as the server's connection string.
#define KARVELO_TEST_SERVER(conninfo)                                                                        \
    const QString conninfo = karvelo::testing::testServer();                                                 \
    if (conninfo.isEmpty()) {                                                                                \
        if (karvelo::testing::testServerRequired())                                                          \
            QFAIL("No PostgreSQL test server: the ctest fixture pg_server_start did not leave one.");        \
        QSKIP("No PostgreSQL test server: run through ctest or ./test, or set KARVELO_TEST_PG.");            \
    }
