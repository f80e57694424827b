// karvelo-osmread: reads an OpenStreetMap extract with libosmium and draws its sheets with Mapnik, as a
// child process of the atlas build under limits, so that a damaged extract that makes either library
// loop, swallow memory or crash ends in a message. It hands over frames on its standard output (the
// framing of karvelo-jetread): the plan, each sheet's extent, the places, then (with --draw) each sheet.
#include "jetimport/confine.h"
#include "jetimport/readerprotocol.h"
#include "osm/draw.h"
#include "osm/extract.h"
#include "osm/plan.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol = karvelo::jetimport::protocol;
namespace osm = karvelo::osm;

namespace {

// The code sent with every failure that carries a message for the user; running out of memory has
// its own code and no text.
constexpr quint8 inputFailure = 1;

// Held for a whole frame, since the drawing threads share one output and a large frame can take
// several writes.
std::mutex outputLock;

void send(const QByteArray& frame) {
    const std::lock_guard lock(outputLock);
    const char* at = frame.constData();
    qsizetype left = frame.size();
    // A pipe may take only part of a frame at a time, so the rest is offered again until none is
    // left.
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<size_t>(left));
        if (n <= 0)
            std::_Exit(3); // the build has gone: nobody reads
        at += n;
        left -= n;
    }
}

void info(const QVariantList& values) {
    send(protocol::values(protocol::Frame::Info, values));
}

// Encodes in memory, without opening a file, so it still works after the reader is confined. On a
// worker thread the exception is caught by that worker.
QByteArray jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image))
        throw osm::ExtractError(QStringLiteral("Pafta resmi JPEG olarak yazılamadı."));
    return bytes;
}

// The order of these values is what the receiving side reads by position. Sheets and the overview
// go out alike, told apart only by their number.
QVariantList extentValues(const char* what, const osm::SheetPlan& s) {
    return {QString::fromLatin1(what),
            qlonglong(s.number),
            s.extent.minX,
            s.extent.minY,
            s.extent.maxX,
            s.extent.maxY,
            qlonglong(s.width),
            qlonglong(s.height)};
}

// Returns 2 for unusable arguments, before anything is sent. Failures with the extract or the
// drawing return 0, because they travel as a failure frame instead.
int run(const QStringList& args) {
    std::optional<osm::Box> within;
    std::optional<int> scale;
    bool draw = false;
    bool fileIndex = false;
    int jobs = 1;
    QString fonts = QStringLiteral("/usr/share/fonts/truetype/dejavu");
    QString path;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        const QString value = k + 1 < args.size() ? args[k + 1] : QString();
        // Takes the next argument as the path even if it begins with a dash; anything after it is
        // ignored.
        if (a == QLatin1String("--")) {
            path = value;
            break;
        }
        if (a == QLatin1String("--draw")) {
            draw = true;
            continue;
        }
        if (a == QLatin1String("--file-index")) {
            fileIndex = true;
            continue;
        }
        // The options from here on take a value, so it is skipped too. The flags above must be
        // dealt with first, or they would swallow the argument after them.
        ++k;
        if (a == QLatin1String("--bbox")) {
            const QStringList parts = value.split(u',');
            if (parts.size() != 4)
                return 2;
            // The order is west, south, east, north, in degrees: 29.0,41.0,29.1,41.1 has its
            // south-west corner at 29.0 east, 41.0 north.
            const osm::Point sw = osm::project(parts[0].toDouble(), parts[1].toDouble());
            const osm::Point ne = osm::project(parts[2].toDouble(), parts[3].toDouble());
            within = osm::Box{sw.x, sw.y, ne.x, ne.y};
        } else if (a == QLatin1String("--scale")) {
            // Text that is no number gives 0, which planSheets refuses as too detailed, the least
            // scale being at least 1.
            scale = value.toInt();
        } else if (a == QLatin1String("--jobs")) {
            // Never below 1: the main thread always draws with the first painter.
            jobs = std::clamp(value.toInt(), 1, 64);
        } else if (a == QLatin1String("--fonts")) {
            fonts = value;
        } else {
            return 2;
        }
    }
    if (path.isEmpty())
        return 2;

    try {
        // Everything the reader opens by name is opened here: the extract (mapped, read from memory),
        // the scratch file of the node index, the fonts, the picture writer. Then it gives up opening
        // files, so that a flaw in a parser cannot reach the user's files.
        const QByteArray name = QFile::encodeName(path);
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
        // check for a regular file then turns it away.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat file {};
        if (fd < 0 || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
            throw osm::ExtractError(QStringLiteral("Özet dosyası açılamadı ya da sıradan bir dosya değil."));
        // Checked on its own because mmap refuses a length of zero.
        if (file.st_size == 0)
            throw osm::ExtractError(QStringLiteral("Özet dosyası boş."));
        const auto size = static_cast<std::size_t>(file.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED)
            throw osm::ExtractError(QStringLiteral("Özet dosyası okunamadı."));
        // Stays -1 without --file-index, which has readExtract keep node locations in memory.
        int indexFd = -1;
        std::vector<std::unique_ptr<osm::SheetPainter>> painters;
        if (fileIndex) {
            std::FILE* scratch = std::tmpfile(); // unnamed: it goes with the reader
            if (!scratch)
                throw osm::ExtractError(QStringLiteral("Düğümlerin dizini için geçici dosya açılamadı."));
            // The descriptor belongs to scratch, which is deliberately left open: closing it would
            // take the index file away from readExtract.
            indexFd = fileno(scratch);
        }
        if (draw) {
            if (!osm::registerFonts(fonts.toStdString()) || !osm::loadStyleFaces())
                throw osm::ExtractError(
                    QStringLiteral("Paftaların yazıları için DejaVu yazı tipleri bulunamadı."));
            try {
                // One painter for each possible thread, even if fewer sheets turn up: the number
                // of sheets is known only after the extract is read, and by then files can no
                // longer be opened.
                for (int k = 0; k < jobs; ++k)
                    painters.push_back(std::make_unique<osm::SheetPainter>());
            } catch (const osm::ExtractError&) {
                // ExtractError is itself a std::exception; without this handler the next one would
                // replace its message with the general one.
                throw;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                throw osm::ExtractError(QStringLiteral("Paftaların biçemi yüklenemedi."));
            }
            QImage probe(1, 1, QImage::Format_RGB32);
            probe.fill(Qt::white);
            jpeg(probe); // loads the JPEG writer now
        }
        if (karvelo::jetimport::confineToOpenFiles() == karvelo::jetimport::Confinement::Failed)
            throw osm::ExtractError(QStringLiteral("Okuyucu program kısıtlanamadı; özet okunmadı."));

        const osm::Extract extract =
            osm::readExtract(static_cast<const char*>(mapped), size, name.toStdString(), within, indexFd);
        // Nothing has been sent up to here, so an extract that cannot be read or planned yields a
        // failure frame alone.
        const osm::Plan plan = osm::planSheets(extract, within, scale);
        // The last two numbers, blank and kept sheets, add up to rows times columns. The overview
        // is in neither, though its extent follows as one more sheet.
        info({QStringLiteral("plan"), qlonglong(plan.scale), plan.scaleChosen ? 1LL : 0LL,
              qlonglong(plan.rows), qlonglong(plan.columns), qlonglong(extract.nodes),
              qlonglong(extract.ways), qlonglong(extract.relations), qlonglong(extract.waysMissingNodes),
              qlonglong(plan.blank), qlonglong(plan.sheets.size())});
        for (const osm::SheetPlan& s : plan.sheets)
            info(extentValues("sheet", s));
        info(extentValues("sheet", plan.overview));
        const std::vector<osm::RawPlace> places = osm::placesOf(extract, plan);
        // The count goes first, so the receiver knows how many Place frames to expect.
        info({QStringLiteral("places"), qlonglong(places.size())});
        // The kind goes out as its number in PlaceKind, so reordering that enum changes what the
        // receiver understands.
        for (const osm::RawPlace& p : places)
            send(protocol::values(protocol::Frame::Place,
                                  {QString::fromStdString(p.name), qlonglong(p.sheet), qlonglong(p.x),
                                   qlonglong(p.y), QString::fromStdString(p.neighbourhood),
                                   qlonglong(static_cast<int>(p.kind))}));
        if (draw) {
            // Each worker draws one sheet at a time and hands it over at once: memory does not grow
            // with the city.
            std::vector<const osm::SheetPlan*> queue;
            // Points into plan, which stays unchanged until the workers are joined.
            for (const osm::SheetPlan& s : plan.sheets)
                queue.push_back(&s);
            queue.push_back(&plan.overview);
            // The next position in the queue. Each fetch and increment is one atomic step, so no
            // two threads draw the same sheet, and a slow sheet holds up only its own thread.
            std::atomic<std::size_t> next{0};
            std::mutex failureLock;
            std::optional<QString> failure;
            // Runs on every drawing thread. All exceptions it expects are turned into failure
            // here, since one leaving a std::thread would end the process. The others notice at
            // their next sheet and stop; a sheet already begun is finished and sent.
            const auto work = [&](osm::SheetPainter& painter) {
                try {
                    for (std::size_t k = next++; k < queue.size(); k = next++) {
                        {
                            const std::lock_guard lock(failureLock);
                            if (failure)
                                return;
                        }
                        const QImage image = painter.draw(extract, plan, *queue[k]);
                        // Sheets arrive in whatever order they are finished, so each frame carries
                        // its number.
                        send(protocol::values(protocol::Frame::Sheet,
                                              {qlonglong(queue[k]->number), jpeg(image)}));
                    }
                } catch (const osm::ExtractError& e) {
                    const std::lock_guard lock(failureLock);
                    failure = e.message();
                } catch (const std::bad_alloc&) {
                    const std::lock_guard lock(failureLock);
                    // Stored as text like the rest, so memory running out while drawing is
                    // reported as an input failure with this message, not as
                    // protocol::outOfMemory.
                    failure = QStringLiteral("Paftalar çizilirken bellek yetmedi.");
                } catch (const std::exception& e) {
                    // The library's own words, for whoever runs the reader by hand; the build ignores them.
                    std::fprintf(stderr, "%s\n", e.what());
                    const std::lock_guard lock(failureLock);
                    failure = QStringLiteral("Paftalar çizilemedi.");
                }
            };
            std::vector<std::thread> workers;
            // Starts at 1 because this thread is the first worker. With 4 jobs and 2 pictures, one
            // extra thread starts. Each thread has a painter to itself.
            for (int k = 1; k < std::min<int>(jobs, static_cast<int>(queue.size())); ++k)
                workers.emplace_back(work, std::ref(*painters[std::size_t(k)]));
            work(*painters.front());
            // All threads must be done before failure is read without its lock, and before the
            // locals they refer to go away.
            for (std::thread& t : workers)
                t.join();
            if (failure)
                throw osm::ExtractError(*failure);
        }
        // Reached only when everything asked for has been sent, so its absence tells the receiver
        // that the output is incomplete.
        send(protocol::end());
    } catch (const osm::ExtractError& e) {
        // May come after sheets that were already sent, as they are handed over while others are
        // still being drawn.
        send(protocol::failure(inputFailure, e.message()));
    } catch (const std::bad_alloc&) {
        send(protocol::failure(protocol::outOfMemory, {}));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The first argument is the program's own name. The result becomes the exit status.
    return run(QCoreApplication::arguments().mid(1));
}
