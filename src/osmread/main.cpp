// karvelo-osmread: reads an OpenStreetMap extract with libosmium and draws its sheets with Mapnik, as a
// child process of the atlas build under limits, so that a damaged extract that makes either library
// loop, swallow memory or crash ends in a message. It hands over frames on its standard output (the
// framing of karvelo-jetread): the plan, each sheet's extent, the places, then (with --draw) each sheet.
#include "jetimport/readerprotocol.h"
#include "osm/draw.h"
#include "osm/extract.h"
#include "osm/plan.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace protocol = karvelo::jetimport::protocol;
namespace osm = karvelo::osm;

namespace {

constexpr quint8 inputFailure = 1;

std::mutex outputLock;

void send(const QByteArray& frame) {
    const std::lock_guard lock(outputLock);
    const char* at = frame.constData();
    qsizetype left = frame.size();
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
        ++k;
        if (a == QLatin1String("--bbox")) {
            const QStringList parts = value.split(u',');
            if (parts.size() != 4)
                return 2;
            const osm::Point sw = osm::project(parts[0].toDouble(), parts[1].toDouble());
            const osm::Point ne = osm::project(parts[2].toDouble(), parts[3].toDouble());
            within = osm::Box{sw.x, sw.y, ne.x, ne.y};
        } else if (a == QLatin1String("--scale")) {
            scale = value.toInt();
        } else if (a == QLatin1String("--jobs")) {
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
        const osm::Extract extract = osm::readExtract(path.toStdString(), within, fileIndex);
        const osm::Plan plan = osm::planSheets(extract, within, scale);
        info({QStringLiteral("plan"), qlonglong(plan.scale), plan.scaleChosen ? 1LL : 0LL,
              qlonglong(plan.rows), qlonglong(plan.columns), qlonglong(extract.nodes),
              qlonglong(extract.ways), qlonglong(extract.relations), qlonglong(extract.waysMissingNodes),
              qlonglong(plan.blank), qlonglong(plan.sheets.size())});
        for (const osm::SheetPlan& s : plan.sheets)
            info(extentValues("sheet", s));
        info(extentValues("sheet", plan.overview));
        const std::vector<osm::RawPlace> places = osm::placesOf(extract, plan);
        info({QStringLiteral("places"), qlonglong(places.size())});
        for (const osm::RawPlace& p : places)
            send(protocol::values(protocol::Frame::Place,
                                  {QString::fromStdString(p.name), qlonglong(p.sheet), qlonglong(p.x),
                                   qlonglong(p.y), QString::fromStdString(p.neighbourhood),
                                   qlonglong(static_cast<int>(p.kind))}));
        if (draw) {
            if (!osm::registerFonts(fonts.toStdString()))
                throw osm::ExtractError(
                    QStringLiteral("Paftaların yazıları için DejaVu yazı tipleri bulunamadı."));
            // Each worker draws one sheet at a time and hands it over at once: memory does not grow
            // with the city.
            std::vector<const osm::SheetPlan*> queue;
            for (const osm::SheetPlan& s : plan.sheets)
                queue.push_back(&s);
            queue.push_back(&plan.overview);
            std::atomic<std::size_t> next{0};
            std::mutex failureLock;
            std::optional<QString> failure;
            const auto work = [&] {
                try {
                    osm::SheetPainter painter(extract, plan);
                    for (std::size_t k = next++; k < queue.size(); k = next++) {
                        {
                            const std::lock_guard lock(failureLock);
                            if (failure)
                                return;
                        }
                        const QImage image = painter.draw(*queue[k]);
                        send(protocol::values(protocol::Frame::Sheet,
                                              {qlonglong(queue[k]->number), jpeg(image)}));
                    }
                } catch (const osm::ExtractError& e) {
                    const std::lock_guard lock(failureLock);
                    failure = e.message();
                } catch (const std::bad_alloc&) {
                    const std::lock_guard lock(failureLock);
                    failure = QStringLiteral("Paftalar çizilirken bellek yetmedi.");
                } catch (const std::exception&) {
                    const std::lock_guard lock(failureLock);
                    failure = QStringLiteral("Paftalar çizilemedi.");
                }
            };
            std::vector<std::thread> workers;
            for (int k = 1; k < std::min<int>(jobs, static_cast<int>(queue.size())); ++k)
                workers.emplace_back(work);
            work();
            for (std::thread& t : workers)
                t.join();
            if (failure)
                throw osm::ExtractError(*failure);
        }
        send(protocol::end());
    } catch (const osm::ExtractError& e) {
        send(protocol::failure(inputFailure, e.message()));
    } catch (const std::bad_alloc&) {
        send(protocol::failure(protocol::outOfMemory, {}));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return run(QCoreApplication::arguments().mid(1));
}
