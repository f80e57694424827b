#pragma once

#include "mapdb/dberror.h"

#include <QString>

namespace karvelo::mapdb {

// The Turkish message shown when a statement fails on the open file at path. writing: the statement
// changes the file. engineCode: the engine's extended result code, which tells why a write was refused
// (a journal that could not be made in the folder shows as one that could not be opened).
QString statementFailureMessage(DbFailure failure, const QString& path, bool writing, int engineCode = 0);

} // namespace karvelo::mapdb
