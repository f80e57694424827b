#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an atlas takes from an OpenStreetMap extract, projected already: the features drawn on the sheets
// and the named things that become places. Neither libosmium nor Mapnik shows through this header.
namespace karvelo::osm {

// A point in spherical ("web") Mercator metres: conformal, so that a street's angles and a square's
// shape are kept on every sheet, and the projection OpenStreetMap's own maps use.
struct Point {
    double x = 0;
    double y = 0;
};

struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool valid() const { return minX < maxX && minY < maxY; }
    bool intersects(const Box& o) const {
        return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY;
    }
    bool contains(Point p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
    void add(Point p);
    static Box empty();
};

// A longitude and latitude in degrees (WGS 84) to Mercator, and back.
Point project(double longitude, double latitude);
double longitudeOf(double x);
double latitudeOf(double y);

enum class LineKind : std::uint8_t {
    Motorway,
    Trunk,
    Primary,
    Secondary,
    Tertiary,
    Residential, // also unclassified and living streets
    Service,
    Pedestrian,
    Path, // footways, cycleways, tracks, steps
    Rail,
    River, // waterways drawn as lines
    Stream,
};

enum class AreaKind : std::uint8_t {
    Water,
    Park, // parks, gardens, grass, meadows, pitches
    Wood,
    Residential, // built-up land
    Industrial,
    Square, // a pedestrian square
    Building,
    Neighbourhood, // only named, never drawn filled
    Other,         // a named amenity's ground, drawn as nothing
};

enum class PlaceKind : std::uint8_t { Street, Square, Neighbourhood, Building };

struct Line {
    LineKind kind = LineKind::Residential;
    std::string name; // as the extract gives it: name:tr, else name (UTF-8)
    std::vector<Point> points;
    Box box;
};

using Ring = std::vector<Point>; // closed: the last point is the first

// An outer ring with the holes inside it.
struct Polygon {
    Ring outer;
    std::vector<Ring> inners;
};

struct Area {
    AreaKind kind = AreaKind::Other;
    std::string name;
    bool named = false; // a place (a square, a neighbourhood, a named building or amenity)
    PlaceKind placeKind = PlaceKind::Building;
    std::vector<Polygon> polygons;
    Box box;
};

// A node that names something: a neighbourhood, a square, a mosque.
struct Spot {
    PlaceKind kind = PlaceKind::Building;
    std::string name;
    Point at;
};

struct Extract {
    Box bounds; // the extract's own bounds, or the extent of its nodes
    std::vector<Line> lines;
    std::vector<Area> areas;
    std::vector<Spot> spots;
    std::int64_t nodes = 0;
    std::int64_t ways = 0;
    std::int64_t relations = 0;
    std::int64_t waysMissingNodes = 0; // skipped: a node of theirs is not in the extract
    std::int64_t namedStreets = 0;
};

// Why an extract could not be read, in Turkish.
class ExtractError : public std::exception {
public:
    explicit ExtractError(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return "extract error"; }

private:
    QString m_message;
};

// Reads the extract (.osm.pbf, .osm, .osm.bz2, .osm.gz) with libosmium: node locations through its
// index (in memory, or with fileIndex in a scratch file mapped into memory, so that a country's nodes
// need not stay resident), areas through its multipolygon assembler. Only features that touch within
// (when given) are kept. Throws ExtractError.
Extract readExtract(const std::string& path, const std::optional<Box>& within, bool fileIndex = false);

// The same over the extract's bytes already in memory (a mapping of the file, opened before the reader
// gave up opening files by name), in the format its name tells; with fileIndex, indexFd is the scratch
// file for the node locations.
Extract readExtract(const char* bytes, std::size_t size, const std::string& name,
                    const std::optional<Box>& within, int indexFd = -1);

// The format libosmium reads from a file's name ("pbf", "osm", "osm.bz2", "osm.gz"); empty for a name
// that tells none of them.
std::string formatOf(const std::string& name);

} // namespace karvelo::osm
