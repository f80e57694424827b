#pragma once

#include "atlas/progress.h"

#include <QString>

#include <functional>

namespace karvelo::atlas {

// Moving a whole atlas between a file on this desk and a PostgreSQL server, in either direction. Every
// place keeps its number and its row identity (so that names that tie keep their order), every sheet
// its pictures byte for byte. What is written is read back through the database layer and compared
// with what was read before it counts as done.
struct ServerCopyOptions {
    // The password setting: the file's key. It never goes to the server.
    QString password;
    // The server password setting, offered to the server only when it asks for one that libpq's own
    // places (~/.pgpass, a service file, PGPASSWORD) did not give, and only over a verified connection.
    QString serverPassword;
    // May throw Cancelled, as stopRequested answering true does; then nothing is left written.
    Progress progress;
    std::function<bool()> stopRequested;
    // The reader of old Jet files; empty: karvelo-jetread beside the running program.
    QString jetReader;
};

struct ServerCopySummary {
    qint64 places = 0;
    qint64 sheets = 0;
    bool fromJet = false; // the source was an old Jet file, converted on the way
    QString server;       // as messages name it, without a password
};

// Copies the atlas file source (encrypted, or an old Jet file, which is first converted in a private
// temporary folder) into the empty database that conninfo names: the atlas's tables and every row, in
// one server transaction that only a complete, checked copy commits. Refuses a database that already
// holds an atlas, and values the server's columns cannot hold (a place or sheet number that is no whole
// number, a name that is no text or too long), listing the first of them. Throws Failure or Cancelled;
// then the database is as it was.
ServerCopySummary copyToServer(const QString& source, const QString& conninfo,
                               const ServerCopyOptions& options);

// Copies the atlas on the server that conninfo names, as it stands at one moment, into a new encrypted
// file target with its search index, for a desk that works without the server. Written under a
// temporary name beside target, read back and checked, then put in place; never over an existing
// file. Throws Failure or Cancelled; then nothing is left behind.
ServerCopySummary copyFromServer(const QString& conninfo, const QString& target,
                                 const ServerCopyOptions& options);

} // namespace karvelo::atlas
