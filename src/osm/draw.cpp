/*
 * Turns an extract into finished sheet images: each call sorts areas, lines, spots and labels into
 * in-memory Mapnik sources, hangs them on the layers of a style loaded beforehand, renders, and
 * copies the pixels into a QImage. The Mapnik map lives as long as its painter, so the style is
 * parsed once, while the sources last for one sheet and are detached after rendering. Geometry is
 * handed over in the extract's own projected coordinates. Fonts are process-wide state, so they
 * must be registered before the first painter is made.
 */
#include "osm/draw.h"

#include <QFile>

#include <mapnik/agg_renderer.hpp>
#include <mapnik/datasource.hpp>
#include <mapnik/feature.hpp>
#include <mapnik/feature_factory.hpp>
#include <mapnik/font_engine_freetype.hpp>
#include <mapnik/geometry.hpp>
#include <mapnik/image.hpp>
#include <mapnik/layer.hpp>
#include <mapnik/load_map.hpp>
#include <mapnik/map.hpp>
#include <mapnik/memory_datasource.hpp>
#include <mapnik/unicode.hpp>

#include <cstring>
#include <mutex>

// The style is a resource of this static library: it must be brought in by hand, outside any namespace.
static void initStyleResource() {
    Q_INIT_RESOURCE(osm);
}

namespace karvelo::osm {

namespace {

// What a sheet takes from beyond its edges: a road's casing or a name set across the edge.
constexpr int marginPixels = 96;

// Drawn on every sheet, the overview included, as a point feature in the bottom right corner.
const char* credit = "© OpenStreetMap katkıda bulunanlar";

// The text becomes the feature's "kind" attribute. The switch has no default, so a compiler can
// warn when a new LineKind is left out; the return below it serves only a value outside the
// enumeration.
const char* lineKindName(LineKind k) {
    switch (k) {
    case LineKind::Motorway:
        return "motorway";
    case LineKind::Trunk:
        return "trunk";
    case LineKind::Primary:
        return "primary";
    case LineKind::Secondary:
        return "secondary";
    case LineKind::Tertiary:
        return "tertiary";
    case LineKind::Residential:
        return "residential";
    case LineKind::Service:
        return "service";
    case LineKind::Pedestrian:
        return "pedestrian";
    case LineKind::Path:
        return "path";
    case LineKind::Rail:
        return "rail";
    case LineKind::River:
        return "river";
    case LineKind::Stream:
        return "stream";
    }
    return "";
}

// An empty result means that the area has no surface to paint: draw skips its shape. Neighbourhood
// and Other areas can still have their names set, in the later pass over named areas.
const char* areaKindName(AreaKind k) {
    switch (k) {
    case AreaKind::Water:
        return "water";
    case AreaKind::Park:
        return "park";
    case AreaKind::Wood:
        return "wood";
    case AreaKind::Residential:
        return "residential";
    case AreaKind::Industrial:
        return "industrial";
    case AreaKind::Square:
        return "square";
    case AreaKind::Building:
        return "building";
    case AreaKind::Neighbourhood:
    case AreaKind::Other:
        return "";
    }
    return "";
}

// The "kind" of a label in the placenames layer, shared by spots and named areas, so a square
// mapped as a point and one mapped as an area get the same value.
const char* placeKindName(PlaceKind k) {
    switch (k) {
    case PlaceKind::Street:
        return "street";
    case PlaceKind::Square:
        return "square";
    case PlaceKind::Neighbourhood:
        return "neighbourhood";
    case PlaceKind::Building:
        return "building";
    }
    return "";
}

// Copies the points in order and adds no closing point: the rings that the reader collects already
// end on the point they began with.
mapnik::geometry::linear_ring<double> ringOf(const Ring& ring) {
    mapnik::geometry::linear_ring<double> r;
    r.reserve(ring.size());
    for (const Point& p : ring)
        r.emplace_back(p.x, p.y);
    return r;
}

// Guards fontsRegistered, which is written only inside call_once and read after it, so threads
// registering at the same time see the finished result.
std::once_flag fontsOnce;
bool fontsRegistered = false;

} // namespace

// Only the first completed call counts: a later one with another directory registers nothing and
// returns the first result. The true makes Mapnik search subdirectories as well.
bool registerFonts(const std::string& dir) {
    std::call_once(fontsOnce, [&] { fontsRegistered = mapnik::freetype_engine::register_fonts(dir, true); });
    return fontsRegistered;
}

// Goes through the engine's global mapping and cache, so the font data stays there after the local
// library and the faces made with it are gone. Run it after registerFonts, as a face is found by
// the name it was registered under. Stops at the first missing face.
bool loadStyleFaces() {
    mapnik::font_library library;
    auto& mapping = mapnik::freetype_engine::get_mapping();
    auto& cache = mapnik::freetype_engine::get_cache();
    for (const char* face : {"DejaVu Sans Book", "DejaVu Sans Bold", "DejaVu Sans Oblique"}) {
        if (!mapnik::freetype_engine::create_face(face, library, mapping, cache, mapping, cache))
            return false;
    }
    return true;
}

// What a painter keeps between sheets. The extract and plan pointers are borrowed from draw's
// arguments and own nothing, so they may be used only while draw runs.
struct SheetPainter::Private {
    const Extract* extract = nullptr;
    const Plan* plan = nullptr;
    mapnik::Map map;
    mapnik::transcoder utf8{"utf-8"};
    // The list of attribute names shared by all features of this painter. Mapnik's put refuses a
    // key that is not in it, so a new attribute must be pushed in the constructor before feature()
    // may set it.
    std::shared_ptr<mapnik::context_type> context = std::make_shared<mapnik::context_type>();
    mapnik::value_integer nextId = 1;

    Private() {
        context->push("kind");
        context->push("name");
    }

    std::shared_ptr<mapnik::memory_datasource> source() {
        mapnik::parameters params;
        params["type"] = "memory";
        return std::make_shared<mapnik::memory_datasource>(params);
    }

    mapnik::feature_ptr feature(const char* kind, const std::string& name) {
        mapnik::feature_ptr f(mapnik::feature_factory::create(context, nextId++));
        f->put("kind", utf8.transcode(kind));
        f->put("name", utf8.transcode(name.c_str(), name.size()));
        return f;
    }

    // Finds layers by name and gives the source to each match. A name that no layer bears is
    // passed over in silence, so the names used in draw and those in the style must be changed
    // together.
    void setSource(const char* layer, std::shared_ptr<mapnik::memory_datasource> ds) {
        for (mapnik::layer& l : map.layers())
            if (l.name() == layer)
                l.set_datasource(ds);
    }
};

// Resource set-up runs once per process, even when several threads make painters. The true passed
// to load_map_string asks for strict loading, so that faults in the style are thrown here rather
// than turning up as a badly drawn sheet.
SheetPainter::SheetPainter() : d(std::make_unique<Private>()) {
    static std::once_flag resourceOnce;
    std::call_once(resourceOnce, initStyleResource);
    QFile style(QStringLiteral(":/osm/sheet.xml"));
    if (!style.open(QIODevice::ReadOnly))
        throw ExtractError(QStringLiteral("Pafta biçemi bulunamadı."));
    const QByteArray xml = style.readAll();
    mapnik::load_map_string(d->map, std::string(xml.constData(), xml.size()), true);
}

SheetPainter::~SheetPainter() = default;

QImage SheetPainter::draw(const Extract& extract, const Plan& plan, const SheetPlan& sheet) {
    Private& p = *d;
    p.extract = &extract;
    p.plan = &plan;
    const bool overview = sheet.number == overviewNumber;
    // Map units per pixel: a sheet 2000 units wide drawn 1000 pixels wide gives 2, so the margin
    // of 96 pixels becomes 192 units on each side.
    const double perPixel = (sheet.extent.maxX - sheet.extent.minX) / sheet.width;
    const double margin = marginPixels * perPixel;
    const Box reach{sheet.extent.minX - margin, sheet.extent.minY - margin, sheet.extent.maxX + margin,
                    sheet.extent.maxY + margin};
    // Feature numbers need to differ only within one sheet, as the previous sheet's features were
    // released with their sources.
    p.nextId = 1;

    auto land = p.source(), water = p.source(), roads = p.source(), names = p.source(), places = p.source(),
         grid = p.source(), numbers = p.source(), creditSource = p.source();
    for (const Area& a : p.extract->areas) {
        const char* kind = areaKindName(a.kind);
        if (!*kind || !a.box.intersects(reach))
            continue;
        mapnik::geometry::multi_polygon<double> shape;
        for (const Polygon& polygon : a.polygons) {
            mapnik::geometry::polygon<double> poly;
            poly.set_exterior_ring(ringOf(polygon.outer));
            for (const Ring& inner : polygon.inners)
                poly.add_hole(ringOf(inner));
            shape.push_back(std::move(poly));
        }
        auto f = p.feature(kind, a.name);
        f->set_geometry(std::move(shape));
        land->push(f);
    }
    for (const Line& l : p.extract->lines) {
        if (!l.box.intersects(reach))
            continue;
        mapnik::geometry::line_string<double> line;
        line.reserve(l.points.size());
        for (const Point& q : l.points)
            line.emplace_back(q.x, q.y);
        auto f = p.feature(lineKindName(l.kind), l.name);
        f->set_geometry(std::move(line));
        // Rivers and streams go to a layer of their own and get no name. Everything else, rail
        // included, is a road here, and a named one is put into two sources as the same feature;
        // the overview leaves these names out.
        if (l.kind == LineKind::River || l.kind == LineKind::Stream) {
            water->push(f);
        } else {
            roads->push(f);
            if (!l.name.empty() && !overview)
                names->push(f);
        }
    }
    const auto point = [&](const char* kind, const std::string& name, Point at, auto& ds) {
        auto f = p.feature(kind, name);
        f->set_geometry(mapnik::geometry::point<double>(at.x, at.y));
        ds->push(f);
    };
    // Tested against the widened box, so a label whose point lies just beyond the edge still shows
    // the part that reaches in. The overview keeps neighbourhoods only.
    for (const Spot& s : p.extract->spots)
        if (reach.contains(s.at) && (!overview || s.kind == PlaceKind::Neighbourhood))
            point(placeKindName(s.kind), s.name, s.at, places);
    // A named area's name sits where the atlas puts the place's point.
    for (const Area& a : p.extract->areas)
        if (a.named && a.box.intersects(reach) && (!overview || a.kind == AreaKind::Neighbourhood))
            point(placeKindName(a.placeKind), a.name, labelPoint(a), places);
    if (overview) {
        for (const SheetPlan& s : p.plan->sheets) {
            // Five points for four corners: the first is repeated to close the outline. The
            // sheet's number goes to the middle, so an extent from 0 to 200 has it at 100.
            mapnik::geometry::line_string<double> outline;
            outline.emplace_back(s.extent.minX, s.extent.minY);
            outline.emplace_back(s.extent.maxX, s.extent.minY);
            outline.emplace_back(s.extent.maxX, s.extent.maxY);
            outline.emplace_back(s.extent.minX, s.extent.maxY);
            outline.emplace_back(s.extent.minX, s.extent.minY);
            auto f = p.feature("grid", "");
            f->set_geometry(std::move(outline));
            grid->push(f);
            point("number", std::to_string(s.number),
                  {(s.extent.minX + s.extent.maxX) / 2, (s.extent.minY + s.extent.maxY) / 2}, numbers);
        }
    }
    // Six pixels in from the right edge and five up from the bottom; y grows northwards, hence the
    // plus.
    point("credit", credit, {sheet.extent.maxX - 6 * perPixel, sheet.extent.minY + 5 * perPixel},
          creditSource);

    p.setSource("land", land);
    p.setSource("waterlines", water);
    p.setSource("roads", roads);
    p.setSource("streetnames", names);
    p.setSource("placenames", places);
    p.setSource("grid", grid);
    p.setSource("gridnumbers", numbers);
    p.setSource("credit", creditSource);

    // The size comes first because zoom_to_box fits the box to the map's current proportions; the
    // other way round it would be fitted to those of the previous sheet.
    p.map.resize(static_cast<unsigned>(sheet.width), static_cast<unsigned>(sheet.height));
    p.map.zoom_to_box(
        mapnik::box2d<double>(sheet.extent.minX, sheet.extent.minY, sheet.extent.maxX, sheet.extent.maxY));
    mapnik::image_rgba8 image(sheet.width, sheet.height);
    mapnik::agg_renderer<mapnik::image_rgba8> renderer(p.map, image);
    renderer.apply();
    for (mapnik::layer& l : p.map.layers())
        l.set_datasource(nullptr); // the sheet's features go with it

    // The map's paper is opaque, so every pixel is: its colour is kept as it is. Copied by hand, as Qt's
    // own conversion hands the rows to a thread pool that, beside the renderer's threads, can stall.
    QImage sheetImage(sheet.width, sheet.height, QImage::Format_RGB32);
    for (int y = 0; y < sheet.height; ++y) {
        // Four bytes a pixel without padding: at a width of 1000, row 2 starts at byte 8000. The
        // bytes come as red, green, blue, alpha, while QRgb is one packed number, so qRgb puts
        // each colour in its place and a plain memory copy would not.
        const std::uint8_t* from = image.bytes() + std::size_t(y) * sheet.width * 4;
        auto* to = reinterpret_cast<QRgb*>(sheetImage.scanLine(y));
        for (int x = 0; x < sheet.width; ++x, from += 4)
            to[x] = qRgb(from[0], from[1], from[2]);
    }
    // 3780 dots a metre is 96 to the inch (3780 × 0.0254 ≈ 96), which gives the image its physical
    // size in print.
    sheetImage.setDotsPerMeterX(3780);
    sheetImage.setDotsPerMeterY(3780);
    return sheetImage;
}

} // namespace karvelo::osm
