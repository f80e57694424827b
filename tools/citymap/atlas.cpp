#include "citymap/citymap.h"

#include "atlas/atlasfiles.h"

#include "citymap/model.h"
#include "citymap/names.h"
#include "citymap/rng.h"
#include "imaging/gifwriter.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/placepoint.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace karvelo::citymap {

// --- City ------------------------------------------------------------------------------------

City::City(quint32 seed) : m_model(std::make_unique<CityModel>(buildCity(seed))) {}
City::City(std::unique_ptr<CityModel> model) : m_model(std::move(model)) {}
City::~City() = default;

namespace {

QPainterPath deepCopy(const QPainterPath& path) {
    QPainterPath copy;
    copy.setFillRule(path.fillRule());
    copy.addPath(path); // copies the elements into storage of its own; the caches start empty
    return copy;
}

} // namespace

std::unique_ptr<City> City::copyForThread() const {
    auto model = std::make_unique<CityModel>(*m_model);
    for (QPainterPath* path : {&model->water, &model->promenade, &model->depthLines})
        *path = deepCopy(*path);
    return std::unique_ptr<City>(new City(std::move(model)));
}

quint32 City::seed() const {
    return m_model->seed;
}

QRectF City::bounds() {
    return {0, 0, kWorldWidth, kWorldHeight};
}

QRectF City::sheetArea(int sheet) {
    if (sheet == kOverviewSheet)
        return bounds();
    const int row = sheet / 100, column = sheet % 100;
    return {(column - kFirstColumn) * kSheetWidth, (row - kFirstRow) * kSheetHeight, kSheetWidth,
            kSheetHeight};
}

QList<int> City::sheetNumbers() {
    QList<int> out;
    for (int row = kFirstRow; row <= kLastRow; ++row)
        for (int column = kFirstColumn; column <= kLastColumn; ++column)
            out.append(row * 100 + column);
    out.append(kOverviewSheet);
    return out;
}

// --- places ----------------------------------------------------------------------------------

namespace {

// Labels that together hold every initial letter, every Turkish letter, an apostrophe and one
// name on two sheets: a short index still shows all of them.
std::vector<int> coveringLabels(const std::vector<Label>& labels) {
    std::vector<int> chosen;
    std::vector<bool> taken(labels.size(), false);
    const auto take = [&](const auto& fits) {
        for (size_t k = 0; k < labels.size(); ++k)
            if (!taken[k] && fits(labels[k].text)) {
                taken[k] = true;
                chosen.push_back(static_cast<int>(k));
                return;
            }
    };
    const auto chosenHas = [&](const auto& fits) {
        return std::any_of(chosen.begin(), chosen.end(), [&](int k) { return fits(labels[k].text); });
    };
    for (QChar letter : QStringLiteral("ABCÇDEFGHIİJKLMNOÖPRSŞTUÜVYZ")) {
        const auto fits = [letter](const QString& t) { return t.startsWith(letter); };
        if (!chosenHas(fits))
            take(fits);
    }
    for (QChar letter : QStringLiteral("ÇĞIİÖŞÜ")) {
        const auto fits = [letter](const QString& t) { return t.contains(letter); };
        if (!chosenHas(fits))
            take(fits);
    }
    take([](const QString& t) { return t.contains(u'\''); });
    QHash<QString, int> firstSheet;
    for (size_t k = 0; k < labels.size(); ++k) {
        const auto seen = firstSheet.constFind(labels[k].text);
        if (seen == firstSheet.cend()) {
            firstSheet.insert(labels[k].text, static_cast<int>(k));
        } else if (labels[*seen].sheet != labels[k].sheet) {
            for (int pick : {*seen, static_cast<int>(k)})
                if (!taken[pick]) {
                    taken[pick] = true;
                    chosen.push_back(pick);
                }
            break;
        }
    }
    return chosen;
}

} // namespace

namespace {

// The first names made up beyond the map are drawn one by one against those already given, as they
// always were, so that an index of up to this many keeps the very names it had. Past them the pool of
// distinct names thins out; the rest get numbers instead (see NumberedNames).
constexpr int kLookedUpExtras = 20000;

quint64 mixed(quint64 x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The map sheet (its position among them) of a numbered name, by its place in the index alone: counted
// before a single name is made, and the same whatever the count.
int numberedSheet(quint32 seed, qint64 order, int mapSheets) {
    return static_cast<int>(mixed((quint64(seed) << 32) ^ quint64(order)) % quint64(mapSheets));
}

} // namespace

void forEachSamplePlace(const City& city, int count, double scale,
                        const std::function<void(SamplePlace&&)>& take) {
    const std::vector<Label>& labels = city.model().labels;
    count = std::max(0, count);
    struct Row {
        int sheet;
        int order; // a label's own index for a drawn name
        QString name;
    };
    std::vector<Row> rows;
    const QList<int> sheets = City::sheetNumbers();
    const int mapSheets = static_cast<int>(sheets.size()) - 1;
    // How many names beyond the looked-up ones each map sheet gets.
    std::vector<qint64> numberedOn(size_t(mapSheets), 0);
    if (static_cast<size_t>(count) >= labels.size()) {
        const int drawn = static_cast<int>(labels.size());
        const int lookedUp = std::min(count - drawn, kLookedUpExtras);
        rows.reserve(size_t(drawn + lookedUp));
        for (size_t k = 0; k < labels.size(); ++k)
            rows.push_back({labels[k].sheet, static_cast<int>(k), labels[k].text});
        // Beyond the names on the map: made up from the same parts, spread over the map sheets. They
        // are drawn nowhere, so they have no point: any spot on their sheet would be a made-up one.
        Rng rng(city.seed() * 2654435761u + 17);
        NameMaker names(rng);
        for (int k = drawn; k < drawn + lookedUp; ++k)
            rows.push_back({sheets[rng.below(mapSheets)], k, names.extra()});
        for (qint64 k = qint64(drawn) + lookedUp; k < count; ++k)
            ++numberedOn[size_t(numberedSheet(city.seed(), k, mapSheets))];
    } else {
        rows.reserve(size_t(count));
        std::vector<int> picked = coveringLabels(labels);
        if (static_cast<int>(picked.size()) > count)
            picked.resize(count);
        std::vector<bool> used(labels.size(), false);
        for (int k : picked)
            used[k] = true;
        std::vector<int> rest;
        for (size_t k = 0; k < labels.size(); ++k)
            if (!used[k])
                rest.push_back(static_cast<int>(k));
        Rng rng(city.seed() + 7);
        for (size_t k = rest.size(); k > 1; --k)
            std::swap(rest[k - 1], rest[rng.below(static_cast<int>(k))]);
        for (size_t k = 0; static_cast<int>(picked.size()) < count && k < rest.size(); ++k)
            picked.push_back(rest[k]);
        for (int k : picked)
            rows.push_back({labels[k].sheet, k, labels[k].text});
    }
    // Numbered sheet by sheet, as a person typing in the index would have done.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.sheet != b.sheet ? a.sheet < b.sheet : a.order < b.order;
    });
    std::unique_ptr<NumberedNames> numbering;
    if (std::any_of(numberedOn.cbegin(), numberedOn.cend(), [](qint64 n) { return n > 0; })) {
        // Neither a drawn name nor a looked-up one comes again.
        numbering = std::make_unique<NumberedNames>();
        for (const Row& r : rows)
            numbering->reserve(r.name);
    }
    int number = 0;
    // The rest of a map sheet, after its drawn and looked-up names: each sheet draws its own from a
    // source of its own, so that they come in the index's order without being held.
    const auto numberedNames = [&](int sheet) {
        const auto at = std::find(sheets.cbegin(), sheets.cbegin() + mapSheets, sheet);
        if (!numbering || at == sheets.cbegin() + mapSheets)
            return;
        const qint64 n = numberedOn[size_t(at - sheets.cbegin())];
        Rng rng(static_cast<quint32>(mixed((quint64(city.seed()) << 32) ^ quint64(sheet) ^ 0x5eedull)));
        NameMaker names(rng);
        for (qint64 k = 0; k < n; ++k)
            take({++number, numbering->next(names.anyExtra()), sheet, std::nullopt});
    };
    QList<int> ordered = sheets;
    std::sort(ordered.begin(), ordered.end());
    qsizetype done = 0; // sheets whose numbered names are out
    const auto numberedBefore = [&](int sheet) {
        for (; done < ordered.size() && ordered[done] < sheet; ++done)
            numberedNames(ordered[done]);
    };
    for (Row& r : rows) {
        numberedBefore(r.sheet);
        std::optional<QPoint> point;
        if (static_cast<size_t>(r.order) < labels.size())
            point = sheetPixel(r.sheet, labels[r.order].at, scale);
        take({++number, std::move(r.name), r.sheet, point});
    }
    numberedBefore(std::numeric_limits<int>::max());
}

QList<SamplePlace> samplePlaces(const City& city, int count, double scale) {
    QList<SamplePlace> out;
    out.reserve(std::max(0, count));
    forEachSamplePlace(city, count, scale, [&](SamplePlace&& p) { out.append(std::move(p)); });
    return out;
}

// --- pictures --------------------------------------------------------------------------------

namespace {

enum class Format { Jpeg, Gif, Bmp };

Format formatOf(int position) {
    if (position % 9 == 4)
        return Format::Gif;
    if (position % 13 == 7)
        return Format::Bmp;
    return Format::Jpeg;
}

// At most 256 colours, the most frequent ones: a map is mostly flat colour, so this keeps it
// clean where the library's own reduction would dither it.
QImage reduceColours(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::vector<quint32> count(32768, 0);
    std::vector<quint64> sum(32768 * 3, 0);
    const auto bin = [](QRgb c) {
        return ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
    };
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int b = bin(line[x]);
            ++count[b];
            sum[b * 3] += qRed(line[x]);
            sum[b * 3 + 1] += qGreen(line[x]);
            sum[b * 3 + 2] += qBlue(line[x]);
        }
    }
    std::vector<int> bins;
    for (int b = 0; b < 32768; ++b)
        if (count[b] > 0)
            bins.push_back(b);
    std::stable_sort(bins.begin(), bins.end(), [&](int a, int b) { return count[a] > count[b]; });
    if (bins.size() > 256)
        bins.resize(256);
    QList<QRgb> table;
    for (int b : bins)
        table.append(
            qRgb(int(sum[b * 3] / count[b]), int(sum[b * 3 + 1] / count[b]), int(sum[b * 3 + 2] / count[b])));
    std::vector<int> nearest(32768, -1);
    QImage out(image.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* dest = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int b = bin(line[x]);
            if (nearest[b] < 0) {
                int best = 0, bestDistance = INT_MAX;
                for (int k = 0; k < table.size(); ++k) {
                    const int dr = qRed(table[k]) - qRed(line[x]), dg = qGreen(table[k]) - qGreen(line[x]),
                              db = qBlue(table[k]) - qBlue(line[x]);
                    const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                nearest[b] = best;
            }
            dest[x] = static_cast<uchar>(nearest[b]);
        }
    }
    return out;
}

QByteArray encode(const QImage& image, Format format) {
    if (format == Format::Gif)
        return gifBytes(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool saved = format == Format::Jpeg ? image.save(&buffer, "JPEG", 85) : image.save(&buffer, "BMP");
    if (!saved)
        throw std::runtime_error("Pafta resmi kodlanamadı.");
    return bytes;
}

} // namespace

QByteArray gifBytes(const QImage& image) {
    return imaging::encodeGif(reduceColours(image));
}

std::vector<SampleSheet> drawSheets(const City& city, double scale,
                                    const std::function<void(const QString&)>& progress,
                                    const std::function<bool()>& stopRequested) {
    const QList<int> sheets = City::sheetNumbers();
    std::vector<SampleSheet> rows(sheets.size());
    std::atomic<int> next{0}, done{0};
    std::mutex lock;
    std::exception_ptr failure;
    const auto work = [&](const City& own) {
        try {
            for (int k = next++; k < static_cast<int>(sheets.size()); k = next++) {
                if (stopRequested && stopRequested())
                    throw SampleCancelled();
                const int sno = sheets[k];
                const Format format = sno == kOverviewSheet ? Format::Jpeg : formatOf(k);
                QImage tile =
                    sno == kOverviewSheet ? renderSheet(own, sno, 0.193) : renderSheetTile(own, sno);
                rows[k] = {sno, encode(renderSheet(own, sno, scale), format), encode(tile, format)};
                const int finished = ++done;
                if (progress && (finished % 15 == 0 || finished == static_cast<int>(sheets.size()))) {
                    const std::lock_guard guard(lock);
                    progress(QStringLiteral("Paftalar çiziliyor: %1/%2").arg(finished).arg(sheets.size()));
                }
            }
        } catch (...) {
            const std::lock_guard guard(lock);
            if (!failure)
                failure = std::current_exception();
            next = static_cast<int>(sheets.size());
        }
    };
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Each worker draws from a city of its own, copied here before any thread starts: nothing a
    // painter may touch is shared between two threads.
    std::vector<std::unique_ptr<City>> copies;
    for (unsigned t = 1; t < count; ++t)
        copies.push_back(city.copyForThread());
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < count; ++t)
        workers.emplace_back(work, std::cref(*copies[t - 1]));
    work(city);
    for (std::thread& t : workers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return rows;
}

namespace {

constexpr int kTenthsFrom = 100000;

} // namespace

void writeSampleAtlas(const QString& path, const SampleOptions& options,
                      const std::function<void(const QString&)>& progress) {
    const QFileInfo target(path);
    if (atlas::occupied(path))
        throw std::runtime_error(
            QStringLiteral("%1 zaten var; üzerine yazılmaz. Başka bir ad seçin ya da dosyayı kaldırın.")
                .arg(QDir::toNativeSeparators(path))
                .toStdString());
    if (!target.absoluteDir().exists())
        throw std::runtime_error(QStringLiteral("%1 klasörü yok.")
                                     .arg(QDir::toNativeSeparators(target.absolutePath()))
                                     .toStdString());
    // A fresh random name, created exclusively and never through a link; removed on any failure,
    // Ctrl+C included, and by a later run if this one is killed outright.
    atlas::Scratch scratch(atlas::temporaryBeside(path), atlas::Scratch::Kind::Database);
    const auto stopIfAsked = [&] {
        if (options.stopRequested && options.stopRequested())
            throw SampleCancelled();
    };
    if (progress)
        progress(QStringLiteral("Şehir kuruluyor (tohum %1)").arg(options.seed));
    const City city(options.seed);
    const int placeCount = std::max(0, options.places);
    const std::vector<SampleSheet> sheets = drawSheets(city, options.scale, progress, options.stopRequested);
    if (progress)
        progress(QStringLiteral("Veritabanı yazılıyor: %1 pafta, %2 yer").arg(sheets.size()).arg(placeCount));
    // A long index tells of every tenth of it; a short one is written before a line would be read.
    const bool tellTenths = placeCount >= kTenthsFrom;
    const auto tenth = [placeCount](std::int64_t done) { return done * 10 / std::max(1, placeCount); };
    {
        auto db = mapdb::Database::Create(scratch.path(), options.password.isEmpty()
                                                              ? mapdb::PasswordSetting::defaultPassword()
                                                              : options.password);
        db->BeginTrans();
        const QString sheetQuery = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
        for (const SampleSheet& s : sheets)
            db->Execute({sheetQuery, sheetQuery, {s.sno, s.resim, s.resim1}});
        const QString placeQuery =
            QStringLiteral("INSERT INTO konum (konno, konad, konres, %1, %2) "
                           "VALUES (?, ?, ?, ?, ?)")
                .arg(QLatin1String(mapdb::pointXColumn), QLatin1String(mapdb::pointYColumn));
        // The rows go in as they are made, in the index's order: none is held longer than its insert.
        std::int64_t written = 0;
        forEachSamplePlace(city, placeCount, options.scale, [&](SamplePlace&& p) {
            if (written % 4096 == 0)
                stopIfAsked();
            db->Execute({placeQuery,
                         placeQuery,
                         {p.konno, p.konad, p.konres, p.point ? QVariant(p.point->x()) : QVariant(),
                          p.point ? QVariant(p.point->y()) : QVariant()}});
            ++written;
            if (tellTenths && progress && tenth(written) != tenth(written - 1))
                progress(QStringLiteral("Yerler yazıldı: %1/%2").arg(written).arg(placeCount));
        });
        db->CommitTrans();
        stopIfAsked();
        if (progress)
            progress(QStringLiteral("Arama dizini yazılıyor"));
        std::int64_t toldTenth = 0;
        if (!db->buildSearchIndex([&](std::int64_t done, std::int64_t total) {
                if (tellTenths && progress && total > 0 && done < total && done * 10 / total > toldTenth) {
                    toldTenth = done * 10 / total;
                    progress(QStringLiteral("Arama dizini: %%1").arg(toldTenth * 10));
                }
                return !(options.stopRequested && options.stopRequested());
            })) {
            stopIfAsked();
            throw std::runtime_error("Arama dizini yazılamadı.");
        }
    }
    stopIfAsked();
    if (!atlas::placeNoReplace(scratch.path(), path))
        throw std::runtime_error(
            (atlas::occupied(path)
                 ? QStringLiteral("%1 bu arada başka biri tarafından yazılmış; üzerine yazılmaz.")
                 : QStringLiteral("%1 yazılamadı: geçici dosya yerine konamadı."))
                .arg(QDir::toNativeSeparators(path))
                .toStdString());
    scratch.keep();
    atlas::syncFolderOf(path);
}

} // namespace karvelo::citymap
