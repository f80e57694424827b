/*
 * Runs a child process that reads the old file and feeds its output, as checked frames, to the
 * caller's handlers. readAtlas works out the limits and gives runReader a sink that passes raw
 * bytes to a Session, which cuts them into frames, enforces their order and counts, and calls the
 * handlers. runReader keeps an event loop running until the reader ends, a limit or stop request
 * cuts it off, or the sink throws. readAtlas then returns or throws according to that outcome and
 * the Session's state. Rows reach the handlers before the final verdict, so a caller must discard
 * them if readAtlas throws.
 */
#include "jetimport/readerprocess.h"

#include "jetimport/importerror.h"
#include "jetimport/readerprotocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <exception>
#include <optional>

namespace karvelo::jetimport {

namespace {

constexpr qint64 mebibyte = 1 << 20;
constexpr int tickMs = 100;

QString timeLimitDetail(int seconds) {
    return QStringLiteral("Dosya %1 saniyelik süre sınırı içinde okunamadı; okuma durduruldu.").arg(seconds);
}

QString stalledDetail(int seconds) {
    return QStringLiteral("Dosyanın okunması %1 saniyedir ilerlemiyordu; okuma durduruldu.").arg(seconds);
}

// The reader's frames, checked against the file and against each other before they go to the handlers.
class Session {
public:
    // Keeps a reference to handlers, which must outlive the Session. For a file of 10 MiB the
    // frame limit is 30 MiB plus 64 KiB and the total limit 81 MiB.
    Session(const QString& source, qint64 fileSize, const AtlasHandlers& handlers)
        : m_source(source), m_handlers(handlers),
          // A picture is never longer than the file; text grows at most threefold into UTF-8.
          m_frames(3 * fileSize + 64 * 1024),
          // Every row the reader sends stands on bytes of the file: a reader that sends more than a few
          // times the file is going round in circles.
          m_maxTotal(8 * fileSize + mebibyte) {}

    // Takes what the reader wrote; throws ImportError when it breaks the rules.
    void take(const QByteArray& bytes) {
        m_total += bytes.size();
        if (m_total > m_maxTotal)
            damaged(QStringLiteral("Dosyadan, boyutuyla açıklanamayacak kadar çok veri okundu; okuma "
                                   "durduruldu."));
        m_frames.append(bytes);
        protocol::Frame type;
        QByteArray payload;
        for (;;) {
            const auto result = m_frames.next(type, payload);
            if (result == protocol::FrameReader::Result::NeedMore)
                return;
            // End and Failure close the stream: any complete frame after either is refused.
            if (result == protocol::FrameReader::Result::Refused || m_ended || m_failure)
                garbled();
            handle(type, payload);
        }
    }

    bool ended() const { return m_ended; }

    // The failure the reader reported, if it did.
    void rethrowReported() const {
        if (m_failure)
            throw *m_failure;
    }

private:
    [[noreturn]] void damaged(const QString& detail) const {
        throw ImportError(ImportFailure::Damaged, m_source, detail);
    }
    [[noreturn]] void garbled() const {
        damaged(QStringLiteral("Dosyayı okuyan programdan anlaşılmayan veri geldi."));
    }

    // Accepts one Tables frame, then places, then sheets, then End; a Failure may come at any
    // point before End. A frame out of that order, or one that does not decode, ends in garbled().
    void handle(protocol::Frame type, const QByteArray& payload) {
        switch (type) {
        case protocol::Frame::Tables: {
            const auto counts = protocol::decodeTables(payload);
            if (!counts || m_started)
                garbled();
            m_started = true;
            m_places = counts->first;
            m_sheets = counts->second;
            if (m_handlers.tables)
                m_handlers.tables(m_places, m_sheets);
            return;
        }
        case protocol::Frame::Place: {
            const auto values = protocol::decodeValues(payload);
            if (!m_started || m_sheetsSeen > 0 || !values || !placeFits(*values))
                garbled();
            // Counted before the handler runs: with 2 places announced, the third makes 3 > 2 and
            // throws without being delivered.
            if (++m_placesSeen > m_places)
                damaged(QStringLiteral("“konum” tablosundan bildirdiğinden çok kayıt okundu."));
            if (m_handlers.place)
                m_handlers.place(*values);
            return;
        }
        case protocol::Frame::Sheet: {
            const auto values = protocol::decodeValues(payload);
            if (!m_started || !values || !sheetFits(*values))
                garbled();
            if (++m_sheetsSeen > m_sheets)
                damaged(QStringLiteral("“hrt” tablosundan bildirdiğinden çok kayıt okundu."));
            if (m_handlers.sheet)
                m_handlers.sheet(*values);
            return;
        }
        case protocol::Frame::End:
            // Missing rows show up here: End is accepted only when both tables delivered exactly
            // the announced counts, so ended() also vouches for completeness.
            if (!payload.isEmpty() || !m_started || m_placesSeen != m_places || m_sheetsSeen != m_sheets)
                garbled();
            m_ended = true;
            return;
        case protocol::Frame::Failure: {
            const auto reported = protocol::decodeFailure(payload);
            if (!reported)
                garbled();
            // Kept rather than thrown, so the reader can exit by itself; readAtlas throws it
            // through rethrowReported().
            m_failure = reportedFailure(reported->first, reported->second);
            return;
        }
        case protocol::Frame::Info: // not the Jet reader's
            break;
        }
        garbled();
    }

    // outOfMemory is the protocol's own code and is sorted out before the cast. Only the four
    // failures listed keep their kind; any other code becomes plain Damaged, so the reader cannot
    // claim, for instance, Cancelled.
    ImportError reportedFailure(quint8 code, const QString& detail) const {
        if (code == protocol::outOfMemory)
            return ImportError(ImportFailure::Damaged, m_source,
                               QStringLiteral("Dosya okunurken bellek sınırı aşıldı; okuma durduruldu."));
        switch (static_cast<ImportFailure>(code)) {
        case ImportFailure::NotJet:
        case ImportFailure::Unreadable:
        case ImportFailure::Damaged:
        case ImportFailure::NotAnAtlas:
            return ImportError(static_cast<ImportFailure>(code), m_source, detail.left(1000));
        default:
            return ImportError(ImportFailure::Damaged, m_source);
        }
    }

    static bool isNumber(const QVariant& v) {
        return v.isNull() || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
    }
    static bool isBytes(const QVariant& v) { return v.isNull() || v.typeId() == QMetaType::QByteArray; }
    // The text must be a real QString, while the numbers may be NULL: an invalid QVariant is
    // refused there, as JetTable::value() gives "" for a text without a value.
    static bool placeFits(const QVariantList& v) {
        return v.size() == 3 && isNumber(v[0]) && v[1].typeId() == QMetaType::QString && isNumber(v[2]);
    }
    static bool sheetFits(const QVariantList& v) {
        return v.size() == 3 && isNumber(v[0]) && isBytes(v[1]) && isBytes(v[2]);
    }

    QString m_source;
    const AtlasHandlers& m_handlers;
    protocol::FrameReader m_frames;
    qint64 m_maxTotal;
    qint64 m_total = 0;
    bool m_started = false;
    bool m_ended = false;
    qint64 m_places = 0;
    qint64 m_sheets = 0;
    qint64 m_placesSeen = 0;
    qint64 m_sheetsSeen = 0;
    std::optional<ImportError> m_failure;
};

} // namespace

// Zero or less asks for a limit derived from the file size: 100 MiB gives 512 + 400 = 912 MiB of
// memory and 60 + 2 * 101 = 262 seconds, the time being capped at a day.
ReaderLimits effectiveLimits(const ReaderLimits& asked, qint64 fileSize) {
    ReaderLimits limits = asked;
    const qint64 mebibytes = fileSize / mebibyte + 1;
    if (limits.memoryBytes <= 0)
        limits.memoryBytes = 512 * mebibyte + 4 * fileSize;
    if (limits.seconds <= 0)
        limits.seconds = static_cast<int>(qMin<qint64>(60 + 2 * mebibytes, 24 * 3600));
    // Needs the final seconds from above. When both limits are equal the overall one is reported,
    // since the tick tests it first.
    if (limits.silentSeconds <= 0 || limits.silentSeconds > limits.seconds)
        limits.silentSeconds = limits.seconds;
    return limits;
}

QString defaultReaderProgram() {
    return helperProgram(QStringLiteral("karvelo-jetread"));
}

// Returns a path without promising that a program is there; if it cannot be started, runReader
// throws NoReader.
QString helperProgram(const QString& baseName) {
#ifdef Q_OS_WIN
    const QString name = baseName + QStringLiteral(".exe");
#else
    const QString name = baseName;
#endif
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
#ifdef KARVELO_PRIVATE_DIR
    // An installed program keeps its helpers in a folder of their own, off the users' path.
    if (!QFileInfo(beside).isExecutable())
        return QDir(QStringLiteral(KARVELO_PRIVATE_DIR)).filePath(name);
#endif
    return beside;
}

// take runs on the calling thread from inside the event loop. What it throws is caught, held in
// failure and rethrown after the reader has ended, because exceptions must not pass through Qt's
// event loop.
ReaderOutcome runReader(const QString& program, const QStringList& args, const ReaderLimits& limits,
                        const std::function<void(const QByteArray&)>& take,
                        const std::function<bool()>& stopRequested) {
    QProcess reader;
    reader.setProgram(program);
    reader.setArguments(args);
    reader.setStandardInputFile(QProcess::nullDevice());
    // The reading library's warnings on a damaged file run to megabytes a second: nobody reads them.
    reader.setStandardErrorFile(QProcess::nullDevice());
    prepareReaderProcess(reader, limits);

    ReaderOutcome outcome;
    QEventLoop loop;
    std::exception_ptr failure;
    bool finished = false;
    // A handler may run the event loop itself (a modal progress dialog does): the reader's output that
    // comes in meanwhile waits for the outer round, and so do the clock's checks.
    bool busy = false;
    QElapsedTimer clock;
    QElapsedTimer silence;
    const auto stop = [&](ReaderOutcome::Stop why) {
        if (outcome.stop == ReaderOutcome::Stop::None && !failure)
            outcome.stop = why;
        reader.kill();
        loop.quit();
    };
    const auto takeOutput = [&] {
        if (failure || busy || outcome.stop != ReaderOutcome::Stop::None)
            return;
        busy = true;
        try {
            // Reads again until nothing is left, since output that arrived while a handler ran its
            // own event loop was passed over by the busy test.
            for (QByteArray bytes = reader.readAllStandardOutput(); !bytes.isEmpty() && !failure;
                 bytes = reader.readAllStandardOutput()) {
                take(bytes);
                // Restarted after take returns, so time spent in the handlers does not count as
                // silence of the reader.
                silence.restart();
            }
        } catch (...) {
            failure = std::current_exception();
            reader.kill();
            loop.quit();
        }
        busy = false;
    };
    QObject::connect(&reader, &QProcess::readyReadStandardOutput, &loop, takeOutput);
    QObject::connect(&reader, &QProcess::finished, &loop, [&] {
        // The last output is taken before the loop is told to quit; if a handler is busy, its
        // outer round takes it.
        takeOutput();
        finished = true;
        loop.quit();
    });
    QTimer tick;
    tick.setInterval(tickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (failure || busy || outcome.stop != ReaderOutcome::Stop::None)
            return;
        if (stopRequested && stopRequested())
            stop(ReaderOutcome::Stop::Cancelled);
        else if (clock.elapsed() > qint64(limits.seconds) * 1000)
            stop(ReaderOutcome::Stop::TimeLimit);
        else if (silence.elapsed() > qint64(limits.silentSeconds) * 1000)
            stop(ReaderOutcome::Stop::Stalled);
    });

    clock.start();
    reader.start(QIODevice::ReadOnly);
    if (!reader.waitForStarted(-1))
        throw ImportError(ImportFailure::NoReader, program);
    // The reader cannot be silent before it exists: a slow start on a busy machine is not a stall.
    silence.start();
    tick.start();
    // waitForStarted can already deliver signals; a quit() before exec() would be lost, so the
    // loop is entered only while there is still something to wait for.
    if (!finished && !failure && outcome.stop == ReaderOutcome::Stop::None)
        loop.exec();
    tick.stop();
    takeOutput();
    // Killing the reader below finishes it too; what counts is whether it finished of itself.
    outcome.ranToEnd = finished && outcome.stop == ReaderOutcome::Stop::None;
    // A reader still running is killed and waited for before its exit status is read or a failure
    // is rethrown.
    if (reader.state() != QProcess::NotRunning) {
        reader.kill();
        reader.waitForFinished(-1);
    }
    if (failure)
        std::rethrow_exception(failure);
    outcome.cleanExit = reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
    outcome.cpuLimit = endedByTimeLimit(reader);
    return outcome;
}

void readAtlas(const QString& source, const QString& readerProgram, const ReaderLimits& asked,
               const AtlasHandlers& handlers) {
    const QFileInfo file(source);
    const ReaderLimits limits = effectiveLimits(asked, file.size());
    Session session(source, file.size(), handlers);
    const auto stopRequested = [&] { return handlers.stopRequested && handlers.stopRequested(); };
    // Only the file's name goes to the reader; it never learns the password.
    const ReaderOutcome outcome = runReader(
        readerProgram, {QStringLiteral("--"), file.absoluteFilePath()}, limits,
        [&](const QByteArray& bytes) { session.take(bytes); }, stopRequested);
    switch (outcome.stop) {
    case ReaderOutcome::Stop::Cancelled:
        throw ImportError(ImportFailure::Cancelled, source);
    case ReaderOutcome::Stop::TimeLimit:
        throw ImportError(ImportFailure::Damaged, source, timeLimitDetail(limits.seconds));
    case ReaderOutcome::Stop::Stalled:
        throw ImportError(ImportFailure::Damaged, source, stalledDetail(limits.silentSeconds));
    case ReaderOutcome::Stop::None:
        break;
    }
    // A failure the reader reported names the cause, so it goes before the guesses drawn from how
    // the process ended.
    session.rethrowReported();
    // All three are needed: exit code 0 without an End frame leaves the rows unconfirmed, and an
    // End frame followed by a crash is not accepted either.
    if (outcome.ranToEnd && session.ended() && outcome.cleanExit)
        return;
    // The reader may have died of the same interrupt that asked us to stop, or the program is quitting.
    if (stopRequested() || !outcome.ranToEnd)
        throw ImportError(ImportFailure::Cancelled, source);
    if (outcome.cpuLimit)
        throw ImportError(ImportFailure::Damaged, source, timeLimitDetail(limits.seconds));
    throw ImportError(ImportFailure::Damaged, source,
                      QStringLiteral("Dosyayı okuyan program yarıda kaldı (bellek sınırını aşmış ya da "
                                     "dosyanın bozuk bir yerinde takılmış olabilir)."));
}

} // namespace karvelo::jetimport
