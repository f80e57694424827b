#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QProcess;

namespace karvelo::jetimport {

// Bounds on the process that reads an old file, so that a file that makes the reading library loop or
// swallow memory ends in a message. Zero takes the default, which grows with the file.
struct ReaderLimits {
    qint64 memoryBytes = 0; // the reader's address space; by default 512 MiB and four times the file
    int seconds = 0;        // the whole read, by the clock and in processor time; by default 60 and 2 a MiB
    int silentSeconds = 10; // the longest the reader may go without handing over anything
    qint64 fileBytes = 0;   // the largest file it may write (a scratch file of its own); none by default
};

// The limits in force for a file of fileSize bytes.
ReaderLimits effectiveLimits(const ReaderLimits& asked, qint64 fileSize);

// karvelo-jetread beside the running program, else in the installed program's private folder.
QString defaultReaderProgram();
// A helper program of the project by its base name, found the same way.
QString helperProgram(const QString& baseName);

// What the reader hands over, as it comes. Any of them may throw to stop the read.
struct AtlasHandlers {
    std::function<void(qint64 places, qint64 sheets)> tables; // the rows konum and hrt declare, first
    std::function<void(const QVariantList&)> place;           // konno, konad, konres
    std::function<void(const QVariantList&)> sheet;           // sno, resim, resim1
    std::function<bool()> stopRequested;                      // asked about ten times a second
};

// How a reader child ran: runReader's answer.
struct ReaderOutcome {
    enum class Stop { None, Cancelled, TimeLimit, Stalled };
    Stop stop = Stop::None; // why it was ended before its end, if it was
    bool ranToEnd = false;  // it finished of itself
    bool cleanExit = false; // ... with exit status 0
    bool cpuLimit = false;  // ... ended by its processor-time limit
};

// Runs program with args as a child process under limits (prepareReaderProcess), its input and its
// errors the null device, keeping the event loop running meanwhile; hands each piece of its output to
// take as it comes. The child is always ended before this returns. Throws what take threw (the child
// killed at once); throws ImportError(NoReader) when the program cannot start.
ReaderOutcome runReader(const QString& program, const QStringList& args, const ReaderLimits& limits,
                        const std::function<void(const QByteArray&)>& take,
                        const std::function<bool()>& stopRequested);

// Reads the atlas tables of the Jet file source in a child process (readerProgram) under limits,
// keeping the event loop running meanwhile, and hands the rows to handlers. The reader is always ended
// before this returns. Throws what a handler threw, or ImportError: the reader's own failure (NotJet,
// Unreadable, Damaged, NotAnAtlas); Damaged when it broke a limit, sent something it should not or
// stopped before the end; NoReader; Cancelled.
void readAtlas(const QString& source, const QString& readerProgram, const ReaderLimits& limits,
               const AtlasHandlers& handlers);

// Sets up the reading process before it starts: its environment and the limits it gets between fork and
// exec. One implementation per platform.
void prepareReaderProcess(QProcess& process, const ReaderLimits& limits);

// Whether the reader was ended by its processor-time limit.
bool endedByTimeLimit(const QProcess& process);

} // namespace karvelo::jetimport
