#pragma once

#include "jetimport/importerror.h"
#include "jetimport/readerprocess.h"

#include <QString>

#include <functional>

namespace karvelo::jetimport {

// Called as the conversion goes on: done of total steps (one step is a row), from (0, total) to (total,
// total). Throwing from it stops the conversion; nothing is left behind.
using Progress = std::function<void(qint64 done, qint64 total)>;

struct ImportOptions {
    Progress progress;
    // Asked about ten times a second, also while the old file is being read; true stops the conversion
    // (ImportError Cancelled) and nothing is left behind.
    std::function<bool()> stopRequested;
    ReaderLimits limits;
    QString readerProgram; // empty: karvelo-jetread beside the running program
};

struct ImportCounts {
    int places = 0; // rows of konum
    int sheets = 0; // rows of hrt
};

// True when the file is a Microsoft Jet (Access) database: the old format of the map database.
bool isJetFile(const QString& path);

// The first free name of the form "Krv.jet-yedek.mdb", "Krv.jet-yedek-2.mdb", ... beside databasePath.
QString backupPathFor(const QString& databasePath);

// Whether password is the Jet file's own password (a file without one takes any password).
// Throws ImportError when the file cannot be read or is no Jet file.
bool checkJetPassword(const QString& path, const QString& password);

// Converts the Jet file source into a new encrypted map database target with every row of konum and hrt,
// every byte of every picture. The file's Jet password must be password, which also becomes the new
// file's password. The old file is read by a child process under options.limits, while the event loop
// keeps running. The new file is written under a temporary name beside target
// ("<target name>.donusum-<8 hex digits>.tmp"), read back and checked, and only then renamed to target;
// such files (and their journals) that an earlier, killed conversion left beside target go first.
// Never overwrites: target must not exist. The source is only read.
// Throws ImportError; then nothing new is left on disk.
ImportCounts convertJetFile(const QString& source, const QString& target, const QString& password,
                            const ImportOptions& options = {});

// Converts the Jet file at databasePath where it lies: once the converted file is complete and checked,
// the original is kept unchanged under backupPathFor(databasePath) and the converted file takes its name.
// On any failure the original stays where it was, unchanged, and nothing new is left.
ImportCounts convertInPlace(const QString& databasePath, const QString& password,
                            const ImportOptions& options = {}, QString* backupPath = nullptr);

} // namespace karvelo::jetimport
