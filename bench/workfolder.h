// Where the bench keeps its sample atlases between runs: a folder of this user's alone, since an atlas found
// there is opened and measured as it stands.
#pragma once

#include <QString>

namespace karvelo::bench {

// $XDG_CACHE_HOME/karvelo-bench (~/.cache/karvelo-bench): this user's, never a folder every user shares.
QString defaultWorkFolder();

// Makes folder (and its parents) when it is missing, the last one readable by this user only, and says
// whether what is there may be trusted: a real folder (not a link), owned by this user, that no one else
// may write to or, for a folder that holds atlases (holdsAtlases), read. why, when false, says in Turkish
// what is wrong.
bool ensureOwnFolder(const QString& folder, bool holdsAtlases, QString* why);

// Whether the file at path, in a folder ensureOwnFolder took, is this user's own regular file (not a link,
// not another user's). A missing file is not.
bool isOwnFile(const QString& path);

// The sample atlas of that many places in folder (this user's: see ensureOwnFolder), written once with the
// password of the user's setting and kept; a kept atlas that is not this user's own file is refused, and
// one that does not open with that password (the setting changed) is written again, with the names files
// made from it. Empty, after a message on the error stream, when it could not be had.
QString sampleAtlasFile(const QString& folder, int places);

} // namespace karvelo::bench
