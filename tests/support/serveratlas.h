#pragma once

#include <QString>

namespace karvelo::testing {

// A database on the test server holding a copy of the atlas file at filePath (places with their numbers
// and row identities, sheets with their pictures), made anew under name; its connection string, or empty
// when there is no test server.
QString serverAtlasFrom(const QString& filePath, const QString& name);

// The server's own connection string for the database of conninfo, for what a desk cannot do itself
// (ending its connections, making roles).
QString superuserConnection(const QString& conninfo);

// Runs statements on the test server as its superuser, in the database of conninfo; false (with a
// warning saying why) when one fails.
bool runAsSuperuser(const QString& conninfo, const QString& sql);

// Makes the login role when the server has none of that name (roles outlive the databases of a run).
bool ensureRole(const QString& conninfo, const QString& role);

// Ends every connection the atlas has open to the database of conninfo, as a restarted server or a broken
// network would.
bool dropDeskConnections(const QString& conninfo);

} // namespace karvelo::testing
