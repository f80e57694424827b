#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace karvelo::citymap {

struct CityModel;

// Telmora, an invented Turkish port city on a river mouth, cut into atlas sheets: rows 7 to 12 and
// columns 03 to 16 (sheet = row * 100 + column), and the overview sheet 1500 that shows it whole.
class City {
public:
    explicit City(quint32 seed = 1);
    ~City();
    City(const City&) = delete;
    City& operator=(const City&) = delete;

    quint32 seed() const;
    const CityModel& model() const { return *m_model; }

    // The whole city and one sheet's own part of it, in world units (metres, y to the south).
    static QRectF bounds();
    static QRectF sheetArea(int sheet);
    // The 84 map sheets in reading order, then 1500.
    static QList<int> sheetNumbers();

    // The same city with painter paths of its own. Qt's painter paths fill caches on their first use
    // (they are reentrant, not thread-safe, and a plain copy shares them), so every thread that draws
    // needs its own deep copy.
    std::unique_ptr<City> copyForThread() const;

private:
    explicit City(std::unique_ptr<CityModel> model);
    std::unique_ptr<CityModel> m_model;
};

enum class Detail {
    Small, // water, blocks and the road network, for small scales
    Plain, // everything but names and symbols
    Full,  // with the names and symbols
};

// Draws the part area of the city into a picture of the given size (area is stretched to fit).
QImage renderCity(const City& city, QSize size, const QRectF& area, Detail detail);

// A GIF of the picture in its own most frequent colours, without dithering.
QByteArray gifBytes(const QImage& image);

// A sheet's picture: about 1000 px wide at scale 1, a little beyond its own area so that
// neighbouring sheets overlap. The overview 1500 is exactly the whole city (the grid of sheets,
// with their numbers), 1000 px wide at scale 1: a point (x, y) of it lies on sheet
// (7 + 6y / height) * 100 + 3 + 14x / width, rounded down.
QImage renderSheet(const City& city, int sheet, double scale = 1.0);
// The part of the world a sheet's picture shows, and the size renderSheet gives it at a scale.
QRectF sheetPictureArea(int sheet);
QSize sheetPictureSize(int sheet, double scale = 1.0);
// The pixel of that picture (from its top-left corner) a point of the world is drawn on, by the
// renderer's own arithmetic; nothing for a point the picture does not show.
std::optional<QPoint> sheetPixel(int sheet, QPointF world, double scale = 1.0);
// The small picture of a sheet for the mosaic (exactly its own area).
QImage renderSheetTile(const City& city, int sheet);
inline constexpr QSize kTileSize{193, 181};

struct SamplePlace {
    int konno;
    QString konad;
    int konres;
    std::optional<QPoint> point = {}; // on the picture of sheet konres, at the given scale
};

// The index rows: the names drawn on the sheets, each on the sheet it is drawn on; more than
// those are made up from name parts and spread over the sheets; fewer keep a set that still has
// every initial letter, every Turkish letter, a name on two sheets and one with an apostrophe.
// A drawn name has its point: the middle of its label on its sheet's picture at scale. No name made
// up repeats another; the first twenty thousand of them are looked up one by one against those before,
// the rest get a number where they would repeat ("ÇINAR SOKAK 2").
QList<SamplePlace> samplePlaces(const City& city, int count, double scale = 1.0);
// The same rows one at a time, in their order, without holding them all: for indexes of millions.
void forEachSamplePlace(const City& city, int count, double scale,
                        const std::function<void(SamplePlace&&)>& take);

// A sheet of the sample as stored: its picture and its mosaic picture, encoded.
struct SampleSheet {
    int sno = 0;
    QByteArray resim;
    QByteArray resim1;
};

// Every sheet's pictures, drawn by a worker on each core (at most eight) from the one city; in the order
// of City::sheetNumbers(). stopRequested (from any thread) ends it with SampleCancelled.
std::vector<SampleSheet> drawSheets(const City& city, double scale,
                                    const std::function<void(const QString&)>& progress = {},
                                    const std::function<bool()>& stopRequested = {});

struct SampleOptions {
    int places = 2000;
    quint32 seed = 1;
    double scale = 1.0; // the sheets' pictures; smaller for quick runs
    QString password;   // empty: the default password
    // Asked between steps (from any thread); true stops the writing with SampleCancelled.
    std::function<bool()> stopRequested;
};

// The writing stopped because stopRequested said so; nothing was left behind.
struct SampleCancelled : std::exception {
    const char* what() const noexcept override { return "Örnek atlasın yazılması durduruldu."; }
};

// Writes a complete encrypted map database at path. Refuses an existing file; builds it under a
// temporary name beside it and renames it at the end, so that a failure leaves nothing behind.
// Throws std::runtime_error (or mapdb::DbError) with a Turkish message.
void writeSampleAtlas(const QString& path, const SampleOptions& options,
                      const std::function<void(const QString&)>& progress = {});

} // namespace karvelo::citymap
