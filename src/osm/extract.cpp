/*
 * Reads an OpenStreetMap extract into projected lines, areas and named spots, keeping what an
 * atlas draws or lists. The file is gone through twice: first for the relations that form
 * multipolygons, then for all objects, where node locations are stored, put into the ways, and
 * passed on to the collector and the area assembler. Finished areas come back to the same
 * collector. Both ways in, by path and by bytes in memory, share this route and turn library
 * exceptions into an ExtractError with a message for the user.
 */
#include "osm/extract.h"

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/sparse_file_array.hpp>
#include <osmium/index/map/sparse_mem_array.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/tags/tags_filter.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <type_traits>
#include <limits>
#include <numbers>

namespace karvelo::osm {

namespace {

// In metres, the radius of the sphere used by web Mercator; project and its two inverses must
// share it.
constexpr double earthRadius = 6378137.0;
// Mercator's poles lie at infinity: the web maps stop here, and so do we.
constexpr double farthestLatitude = 85.05112878;

// A missing tag comes as null and matches nothing, so callers pass a look-up straight in. The
// comparison is exact: "Park" or "park;garden" is not "park".
bool is(const char* value, std::initializer_list<const char*> any) {
    if (!value)
        return false;
    return std::any_of(any.begin(), any.end(), [&](const char* v) { return std::strcmp(value, v) == 0; });
}

// The Turkish name wins over the general one. An empty value counts as missing, so an empty
// name:tr still falls through to name; with neither, the result is empty.
std::string nameOf(const osmium::TagList& tags) {
    if (const char* tr = tags["name:tr"]; tr && *tr)
        return tr;
    if (const char* name = tags["name"]; name && *name)
        return name;
    return {};
}

// The first matching key decides: highway, then railway, then waterway. Link roads share the kind
// of the road they serve.
std::optional<LineKind> lineKind(const osmium::TagList& tags) {
    if (const char* h = tags["highway"]) {
        if (is(h, {"motorway", "motorway_link"}))
            return LineKind::Motorway;
        if (is(h, {"trunk", "trunk_link"}))
            return LineKind::Trunk;
        if (is(h, {"primary", "primary_link"}))
            return LineKind::Primary;
        if (is(h, {"secondary", "secondary_link"}))
            return LineKind::Secondary;
        if (is(h, {"tertiary", "tertiary_link"}))
            return LineKind::Tertiary;
        if (is(h, {"residential", "unclassified", "living_street", "road"}))
            return LineKind::Residential;
        if (is(h, {"service"}))
            return LineKind::Service;
        // With area=yes the way is a surface and no line; areaClass makes it a Square instead, so
        // it is not drawn twice.
        if (is(h, {"pedestrian"}))
            return is(tags["area"], {"yes"}) ? std::nullopt : std::optional(LineKind::Pedestrian);
        if (is(h, {"footway", "path", "cycleway", "track", "steps", "bridleway"}))
            return LineKind::Path;
        // Ends the search for any other highway value, so such a way is dropped even if it also
        // carries a railway tag.
        return std::nullopt;
    }
    if (is(tags["railway"], {"rail", "light_rail", "tram", "subway", "narrow_gauge"}))
        return LineKind::Rail;
    if (const char* w = tags["waterway"]) {
        if (is(w, {"river", "canal"}))
            return LineKind::River;
        if (is(w, {"stream", "ditch", "drain"}))
            return LineKind::Stream;
    }
    return std::nullopt;
}

// The amenities an atlas lists by name: where people are sent to, not every café.
bool listedAmenity(const char* amenity) {
    return is(amenity,
              {"place_of_worship", "school",      "university",      "college",          "kindergarten",
               "hospital",         "clinic",      "townhall",        "library",          "police",
               "fire_station",     "post_office", "courthouse",      "community_centre", "theatre",
               "arts_centre",      "marketplace", "public_building", "bus_station",      "ferry_terminal"});
}

bool neighbourhood(const char* place) {
    return is(place, {"neighbourhood", "quarter", "suburb"});
}

// named says whether the area's name is to be shown and listed; placeKind is of use only when it
// is true.
struct AreaClass {
    AreaKind kind = AreaKind::Other;
    bool named = false;
    PlaceKind placeKind = PlaceKind::Building;
};

// The first match wins, so the order is part of the rule: a named school tagged as a building
// becomes a named Building, while a school ground without a building tag falls to the later tests.
// Each key read here must also be in the filter of readInto, or areas that bear only that key
// never arrive.
std::optional<AreaClass> areaClass(const osmium::TagList& tags, bool hasName) {
    const char* landuse = tags["landuse"];
    const char* natural = tags["natural"];
    const char* leisure = tags["leisure"];
    const char* amenity = tags["amenity"];
    const char* building = tags["building"];
    // A neighbourhood's surface is not painted, so without a name there is nothing to keep,
    // whatever its other tags say.
    if (neighbourhood(tags["place"]))
        return hasName ? std::optional(AreaClass{AreaKind::Neighbourhood, true, PlaceKind::Neighbourhood})
                       : std::nullopt;
    if (is(tags["highway"], {"pedestrian"}) || is(tags["place"], {"square"}))
        return AreaClass{AreaKind::Square, hasName, PlaceKind::Square};
    // Among the green areas only parks and listed amenities show their names: a named leisure=park
    // does, a named garden or cemetery is painted without one.
    const bool listed = hasName && (listedAmenity(amenity) || is(leisure, {"park"}));
    if (building && !is(building, {"no"}))
        return AreaClass{AreaKind::Building, hasName, PlaceKind::Building};
    if (is(natural, {"water"}) || tags["water"] || is(landuse, {"reservoir", "basin"}) ||
        is(tags["waterway"], {"riverbank", "dock"}))
        return AreaClass{AreaKind::Water, false, PlaceKind::Building};
    if (is(leisure, {"park", "garden", "pitch", "playground", "common"}) ||
        is(landuse, {"grass", "meadow", "recreation_ground", "village_green", "cemetery", "allotments"}) ||
        is(natural, {"grassland", "heath"}))
        return AreaClass{AreaKind::Park, listed, PlaceKind::Building};
    if (is(natural, {"wood", "scrub"}) || is(landuse, {"forest", "orchard", "vineyard"}))
        return AreaClass{AreaKind::Wood, false, PlaceKind::Building};
    if (is(landuse, {"residential"}))
        return AreaClass{AreaKind::Residential, false, PlaceKind::Building};
    if (is(landuse, {"industrial", "commercial", "retail", "railway"}))
        return AreaClass{AreaKind::Industrial, false, PlaceKind::Building};
    // A listed amenity with no surface of its own: only its name reaches the sheet.
    if (listed)
        return AreaClass{AreaKind::Other, true, PlaceKind::Building};
    return std::nullopt;
}

// Receives the file's objects in the second pass, and the assembled areas as they are completed.
// It writes into the caller's extract, which must outlive it. The counts of nodes, ways and
// relations are raised before any test, so they cover the whole file and not just the window.
class Collector : public osmium::handler::Handler {
public:
    Collector(Extract& extract, const std::optional<Box>& within) : m_extract(extract), m_within(within) {}

    void node(const osmium::Node& node) {
        ++m_extract.nodes;
        const osmium::Location at = node.location();
        if (!at.valid())
            return;
        const Point p = project(at.lon(), at.lat());
        // Before the tests for tags and window, so that the box covers every node with a valid
        // location; it stands in for the bounds when the file's header has none.
        m_seen.add(p);
        const osmium::TagList& tags = node.tags();
        if (tags.empty())
            return;
        const std::string name = nameOf(tags);
        if (name.empty() || (m_within && !m_within->contains(p)))
            return;
        // One node gives at most one spot, and the place tag goes before the amenity.
        if (neighbourhood(tags["place"]))
            m_extract.spots.push_back({PlaceKind::Neighbourhood, name, p});
        else if (is(tags["place"], {"square"}))
            m_extract.spots.push_back({PlaceKind::Square, name, p});
        else if (listedAmenity(tags["amenity"]))
            m_extract.spots.push_back({PlaceKind::Building, name, p});
    }

    void way(const osmium::Way& way) {
        ++m_extract.ways;
        const auto kind = lineKind(way.tags());
        const auto& refs = way.nodes();
        // The locations were filled in by the handler that runs before this one. The test comes
        // ahead of the kind, so waysMissingNodes also counts ways that would not have been drawn,
        // such as building outlines.
        if (std::any_of(refs.begin(), refs.end(),
                        [](const osmium::NodeRef& r) { return !r.location().valid(); })) {
            ++m_extract.waysMissingNodes;
            return;
        }
        // A way without nodes passes the test above, as any_of over nothing is false, and is
        // turned away here.
        if (!kind || refs.size() < 2)
            return;
        Line line;
        line.kind = *kind;
        line.name = nameOf(way.tags());
        line.box = Box::empty();
        line.points.reserve(refs.size());
        for (const osmium::NodeRef& r : refs) {
            const Point p = project(r.location().lon(), r.location().lat());
            line.points.push_back(p);
            line.box.add(p);
        }
        // Compares boxes only: a line that reaches into the window is kept whole, not cut at its
        // edge.
        if (m_within && !m_within->intersects(line.box))
            return;
        // Relies on the order in which LineKind is declared: a kind placed before Pedestrian
        // counts as a street. Ways are counted, not names, so a street mapped as three ways adds
        // three.
        if (!line.name.empty() && line.kind <= LineKind::Pedestrian)
            ++m_extract.namedStreets;
        m_extract.lines.push_back(std::move(line));
    }

    void relation(const osmium::Relation&) { ++m_extract.relations; }

    // Takes closed ways and multipolygon relations alike, as the assembler gives both the same
    // form. The name is stored even where named is false, so whoever shows it must look at named
    // first.
    void area(const osmium::Area& area) {
        const std::string name = nameOf(area.tags());
        const auto cls = areaClass(area.tags(), !name.empty());
        if (!cls)
            return;
        Area a;
        a.kind = cls->kind;
        a.named = cls->named;
        a.placeKind = cls->placeKind;
        a.name = name;
        a.box = Box::empty();
        // Projects a ring and widens the area's box on the way; the window test further down
        // therefore has to wait until all rings are done.
        const auto ring = [&](const auto& nodes) {
            Ring r;
            r.reserve(nodes.size());
            for (const osmium::NodeRef& n : nodes) {
                const Point p = project(n.location().lon(), n.location().lat());
                r.push_back(p);
                a.box.add(p);
            }
            return r;
        };
        for (const osmium::OuterRing& outer : area.outer_rings()) {
            Polygon polygon{ring(outer), {}};
            for (const osmium::InnerRing& inner : area.inner_rings(outer))
                polygon.inners.push_back(ring(inner));
            a.polygons.push_back(std::move(polygon));
        }
        // An area whose rings could not be put together can arrive without any; it is dropped
        // here.
        if (a.polygons.empty() || (m_within && !m_within->intersects(a.box)))
            return;
        m_extract.areas.push_back(std::move(a));
    }

    Box seen() const { return m_seen; }

private:
    Extract& m_extract;
    std::optional<Box> m_within;
    Box m_seen = Box::empty();
};

// Chooses the message by the exception's type; its own text is not passed on. Damaged data, lack
// of memory and system errors are told apart, and the last line takes whatever remains.
QString readFailure(const std::exception& e) {
    if (dynamic_cast<const osmium::pbf_error*>(&e) || dynamic_cast<const osmium::xml_error*>(&e) ||
        dynamic_cast<const osmium::format_version_error*>(&e) || dynamic_cast<const osmium::io_error*>(&e))
        return QStringLiteral("Özet dosyası okunamadı: bozuk ya da yarıda kesilmiş.");
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Özet okunurken bellek yetmedi.");
    if (dynamic_cast<const std::system_error*>(&e))
        return QStringLiteral("Özet dosyası açılamadı ya da okunamadı.");
    return QStringLiteral("Özet dosyası okunamadı: bozuk ya da desteklenmeyen bir biçimde.");
}

} // namespace

void Box::add(Point p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

// Turned inside out, so that the first add sets all four sides: after adding (3, 5) the box is 3,
// 5, 3, 5. Starting from zeros would draw the origin into every box.
Box Box::empty() {
    constexpr double big = std::numeric_limits<double>::max();
    return {big, big, -big, -big};
}

// Web Mercator in metres, longitude first. Longitude 29 gives x ≈ 3228265 and latitude 0 gives y ≈
// 0. The latitude is clamped since the logarithm runs off towards the poles: 90 is treated as
// 85.05…, where y ≈ 20037508, the same as x at longitude 180. The longitude is not clamped.
Point project(double longitude, double latitude) {
    const double lat = std::clamp(latitude, -farthestLatitude, farthestLatitude) * std::numbers::pi / 180;
    return {earthRadius * longitude * std::numbers::pi / 180,
            earthRadius * std::log(std::tan(std::numbers::pi / 4 + lat / 2))};
}

double longitudeOf(double x) {
    return x / earthRadius * 180 / std::numbers::pi;
}

// Undoes project's y: 0 gives 2·atan(1) − π/2 = 0. A latitude that was clamped comes back as the
// limit, not as it was.
double latitudeOf(double y) {
    return (2 * std::atan(std::exp(y / earthRadius)) - std::numbers::pi / 2) * 180 / std::numbers::pi;
}

namespace {

template <typename Index>
void readInto(Extract& extract, const osmium::io::File& file, const std::optional<Box>& within,
              Index&& index) {
    // Nothing is assembled unless it bears one of these keys, which are the ones areaClass reads.
    // A key added there needs adding here.
    osmium::TagsFilter areas{false};
    for (const char* key :
         {"building", "natural", "water", "landuse", "leisure", "waterway", "amenity", "place", "highway"})
        areas.add_rule(true, osmium::TagMatcher{key});
    osmium::area::Assembler::config_type config;
    osmium::area::MultipolygonManager<osmium::area::Assembler> multipolygons{config, areas};
    // The first pass, over the relations alone. It must be finished before the second, so that the
    // manager knows which ways to hold back as members.
    osmium::relations::read_relations(file, multipolygons);

    osmium::handler::NodeLocationsForWays<std::decay_t<Index>> locations{index};
    locations.ignore_errors(); // a way whose node is missing is counted and skipped
    Collector collector(extract, within);
    osmium::io::Reader reader{file, osmium::io::read_meta::no};
    const osmium::Box header = reader.header().box();
    // Each object passes the handlers in this order. The locations must come first, since the
    // collector and the assembler both read them from the way's nodes; for the same reason the
    // file must have its nodes before its ways. Completed areas come in buffers that are run
    // through the collector.
    osmium::apply(reader, locations, collector,
                  multipolygons.handler(
                      [&collector](osmium::memory::Buffer&& buffer) { osmium::apply(buffer, collector); }));
    // Closed by hand because an error from the reading threads may surface only here; the
    // destructor would swallow it.
    reader.close();
    if (header.valid()) {
        // The projection keeps west of east and south of north, so two projected corners are
        // enough for the box. The bounds are those of the file, even when a window was given.
        const Point low = project(header.bottom_left().lon(), header.bottom_left().lat());
        const Point high = project(header.top_right().lon(), header.top_right().lat());
        extract.bounds = {low.x, low.y, high.x, high.y};
    } else {
        extract.bounds = collector.seen();
    }
}

} // namespace

Extract readExtract(const std::string& path, const std::optional<Box>& within, bool fileIndex) {
    Extract extract;
    try {
        // Sixteen bytes a node either way: a city's million nodes take 16 MB in memory; a country's
        // hundred million go to a scratch file the system keeps in memory only as far as it can.
        using Id = osmium::unsigned_object_id_type;
        const osmium::io::File file{path};
        // The two indexes are different types, so the choice is made here and readInto is compiled
        // for each.
        if (fileIndex)
            readInto(extract, file, within, osmium::index::map::SparseFileArray<Id, osmium::Location>());
        else
            readInto(extract, file, within, osmium::index::map::SparseMemArray<Id, osmium::Location>());
    } catch (const ExtractError&) {
        // Keeps an error that already has a message for the user from being given a general one
        // below.
        throw;
    } catch (const std::exception& e) {
        throw ExtractError(readFailure(e));
    }
    return extract;
}

// The bytes are read in both passes, so they must stay in place until the call returns. With no
// path to tell the format, it is taken from the name. An indexFd of 0 or more puts the node
// locations in that descriptor's file, a negative one keeps them in memory.
Extract readExtract(const char* bytes, std::size_t size, const std::string& name,
                    const std::optional<Box>& within, int indexFd) {
    const std::string format = formatOf(name);
    if (format.empty())
        throw ExtractError(QStringLiteral(
            "Özetin biçimi adından anlaşılmadı: .osm.pbf, .osm, .osm.bz2 ya da .osm.gz olmalı."));
    Extract extract;
    try {
        using Id = osmium::unsigned_object_id_type;
        const osmium::io::File file{bytes, size, format};
        if (indexFd >= 0)
            readInto(extract, file, within,
                     osmium::index::map::SparseFileArray<Id, osmium::Location>(indexFd));
        else
            readInto(extract, file, within, osmium::index::map::SparseMemArray<Id, osmium::Location>());
    } catch (const ExtractError&) {
        throw;
    } catch (const std::exception& e) {
        throw ExtractError(readFailure(e));
    }
    return extract;
}

// Judges by the ending alone and ignores case: "Izmir.OSM.PBF" gives "pbf". A bare ".gz" or ".bz2"
// gives an empty string, which the caller reports as an unknown format.
std::string formatOf(const std::string& name) {
    const auto ends = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        // Without this, a name shorter than the suffix would put the start of the comparison
        // before the name's beginning.
        if (name.size() < n)
            return false;
        // Only the name's letters are lowered, so the suffixes passed in must be in lower case.
        return std::equal(name.end() - std::ptrdiff_t(n), name.end(), suffix,
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    if (ends(".pbf"))
        return "pbf";
    if (ends(".osm.bz2"))
        return "osm.bz2";
    if (ends(".osm.gz"))
        return "osm.gz";
    if (ends(".osm"))
        return "osm";
    return {};
}

} // namespace karvelo::osm
