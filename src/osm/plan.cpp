/*
 * Turns an extract into a grid of printable sheets and a list of places with pixel positions on
 * them. planSheets picks the scale, centres the grid on the extent and keeps the cells that
 * something drawn touches; placesOf then takes that Plan and puts streets, areas and nodes on the
 * kept sheets. Both rely on clipped, which cuts a line to a sheet, and on even-odd tests of points
 * in rings. Helpers pass sheets about as indexes into plan.sheets, which leaves blank cells out,
 * so an index is not a sheet number. Coordinates are Mercator metres with y growing north, while
 * pixels count down from a sheet's top edge.
 */
#include "osm/plan.h"

#include <QPointF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace karvelo::osm {

namespace {

// Metres of paper under one pixel at 96 to the inch, about 0.000265. Times the scale it gives
// ground metres per pixel: about 2.65 at 1:10000.
constexpr double metresPerInchPixel = 0.0254 / 96;

// The scales a build chooses from: the usual ones of town maps.
constexpr std::array<int, 22> roundScales{500,   1000,  1500,   2000,   2500,   3000,  4000,  5000,
                                          7500,  10000, 12500,  15000,  20000,  25000, 30000, 40000,
                                          50000, 75000, 100000, 150000, 200000, 250000};

// In metres of the projection, not of the ground: at latitude 60 the result is about twice the
// distance walked.
double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The parts of a polyline inside a box, each as a run of points (Liang-Barsky on every segment).
std::vector<std::vector<Point>> clipped(const std::vector<Point>& line, const Box& box) {
    // Only runs of two or more points are put in here; halfway counts on that, as it may fall back
    // to the last point.
    std::vector<std::vector<Point>> runs;
    std::vector<Point> run;
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        const Point a = line[k], b = line[k + 1];
        // The part of the segment still inside, as fractions of the way from a to b. Each edge of
        // the box can only narrow it.
        double t0 = 0, t1 = 1;
        const double dx = b.x - a.x, dy = b.y - a.y;
        bool inside = true;
        // Narrows t0..t1 by one edge and returns false once nothing is left. Negative p means the
        // segment heads inwards across that edge and may raise t0; positive p means it heads
        // outwards and may lower t1. From (-10, 5) to (10, 5) with a box from x = 0 to 10, the
        // left edge gives t = -10 / -20 = 0.5 and the right one 20 / 20 = 1, so the half from (0,
        // 5) to (10, 5) remains.
        const auto edge = [&](double p, double q) {
            // Parallel to this edge: there is no crossing to divide for, and the segment is out
            // only if it lies beyond the edge. One lying on the edge counts as inside.
            if (p == 0)
                return q >= 0;
            const double t = q / p;
            if (p < 0) {
                if (t > t1)
                    return false;
                t0 = std::max(t0, t);
            } else {
                if (t < t0)
                    return false;
                t1 = std::min(t1, t);
            }
            return true;
        };
        inside = edge(-dx, a.x - box.minX) && edge(dx, box.maxX - a.x) && edge(-dy, a.y - box.minY) &&
                 edge(dy, box.maxY - a.y);
        // Ends the current run. The clear also drops a lone point and puts the moved-from vector
        // back into a known empty state.
        const auto flush = [&] {
            if (run.size() > 1)
                runs.push_back(std::move(run));
            run.clear();
        };
        if (!inside) {
            flush();
            continue;
        }
        if (t0 > 0) // entering the box: a new stretch
            flush();
        // Only a new run needs its start; a continuing one already ends at this point, as the
        // previous segment's end.
        if (run.empty())
            run.push_back({a.x + t0 * dx, a.y + t0 * dy});
        run.push_back({a.x + t1 * dx, a.y + t1 * dy});
        // The line leaves the box within this segment, so a later return has to begin a run of its
        // own rather than be joined by a straight line.
        if (t1 < 1)
            flush();
    }
    if (run.size() > 1)
        runs.push_back(std::move(run));
    return runs;
}

double lengthOf(const std::vector<Point>& run) {
    double total = 0;
    for (std::size_t k = 0; k + 1 < run.size(); ++k)
        total += distance(run[k], run[k + 1]);
    return total;
}

// Walks half the length along the run, so the point lies on the line itself even where it bends. A
// run of zero length passes no segment with d > 0 and gives its last point.
Point halfway(const std::vector<Point>& run) {
    double left = lengthOf(run) / 2;
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
        const double d = distance(run[k], run[k + 1]);
        if (d >= left && d > 0) {
            const double t = left / d;
            return {run[k].x + t * (run[k + 1].x - run[k].x), run[k].y + t * (run[k + 1].y - run[k].y)};
        }
        left -= d;
    }
    return run.back();
}

// Even-odd rule: counts the edges crossed by a ray from p towards greater x. Testing y with > on
// both ends counts a shared vertex once and skips horizontal edges, so the division never meets
// b.y == a.y. An empty ring holds nothing, since the loop does not run.
bool inRing(const Ring& ring, Point p) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point a = ring[i], b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

bool inPolygon(const Polygon& polygon, Point p) {
    if (!inRing(polygon.outer, p))
        return false;
    return std::none_of(polygon.inners.begin(), polygon.inners.end(),
                        [&](const Ring& r) { return inRing(r, p); });
}

// Shoelace sum; the absolute value makes it independent of the ring's direction. The repeated
// closing point adds nothing.
double ringArea(const Ring& ring) {
    double twice = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        twice += (ring[j].x + ring[i].x) * (ring[j].y - ring[i].y);
    return std::abs(twice) / 2;
}

} // namespace

Point labelPoint(const Area& area) {
    // Needs at least one polygon in the area, and a point in its outer ring.
    const Polygon* largest = &area.polygons.front();
    for (const Polygon& p : area.polygons)
        if (ringArea(p.outer) > ringArea(largest->outer))
            largest = &p;
    const Ring& ring = largest->outer;
    double cx = 0, cy = 0, twice = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double cross = ring[j].x * ring[i].y - ring[i].x * ring[j].y;
        // The sum ends as twice the signed area. The centroid's divisor is six times the area,
        // hence 3 * twice below; the sign cancels, so either direction of the ring works.
        twice += cross;
        cx += (ring[j].x + ring[i].x) * cross;
        cy += (ring[j].y + ring[i].y) * cross;
    }
    // A ring without area has no centroid to divide for; its first point stands in and still gives
    // a height for the search below.
    Point c = twice != 0 ? Point{cx / (3 * twice), cy / (3 * twice)} : ring.front();
    if (inPolygon(*largest, c))
        return c;
    // The centroid can fall outside a bent shape or in a hole. The horizontal line through it is
    // then cut by all rings, holes included; sorted, the crossings pair up as entry and exit.
    // Crossings at 0, 3, 5 and 10 give stretches of 3 and 5, so x becomes 7.5.
    std::vector<double> crossings;
    const auto cross = [&](const Ring& r) {
        for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
            if ((r[i].y > c.y) != (r[j].y > c.y))
                crossings.push_back((r[j].x - r[i].x) * (c.y - r[i].y) / (r[j].y - r[i].y) + r[i].x);
    };
    cross(largest->outer);
    for (const Ring& r : largest->inners)
        cross(r);
    std::sort(crossings.begin(), crossings.end());
    double best = -1;
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
        if (crossings[k + 1] - crossings[k] > best) {
            best = crossings[k + 1] - crossings[k];
            c.x = (crossings[k] + crossings[k + 1]) / 2;
        }
    return c;
}

namespace {

// Returns -1 for a point off the grid or on a blank sheet that was left out; callers drop such
// places.
int sheetIndexAt(const Plan& plan, Point p) {
    for (std::size_t k = 0; k < plan.sheets.size(); ++k) {
        const Box& e = plan.sheets[k].extent;
        // Half-open, so that a point on an edge belongs to one sheet.
        if (p.x >= e.minX && p.x < e.maxX && p.y > e.minY && p.y <= e.maxY)
            return static_cast<int>(k);
    }
    return -1;
}

QPointF pixelOf(const SheetPlan& sheet, double metresPerPixel, Point p) {
    return QPointF((p.x - sheet.extent.minX) / metresPerPixel, (sheet.extent.maxY - p.y) / metresPerPixel);
}

QString scaleText(int scale) {
    QString digits = QString::number(scale);
    // Puts a dot before each group of three digits from the right: 12500 becomes 1:12.500.
    // Stopping at 0 keeps a dot from leading 250.000.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u'.');
    return QStringLiteral("1:") + digits;
}

// Whether anything drawn lies on the box: a line's stretch, an area's edge or the area around it. Not
// the features' bounds alone: a river's bounds cover sheets it never crosses.
bool touchesAnything(const Extract& extract, const Box& box) {
    // A sheet in the middle of a lake has no shoreline on it, so clipped finds nothing there; this
    // point shows that the lake covers it.
    const Point middle{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    return std::any_of(
               extract.lines.begin(), extract.lines.end(),
               [&](const Line& l) { return l.box.intersects(box) && !clipped(l.points, box).empty(); }) ||
           std::any_of(extract.areas.begin(), extract.areas.end(), [&](const Area& a) {
               // These two kinds are never filled, so they alone must not keep an otherwise empty
               // sheet.
               if (a.kind == AreaKind::Neighbourhood || a.kind == AreaKind::Other || !a.box.intersects(box))
                   return false;
               return std::any_of(a.polygons.begin(), a.polygons.end(), [&](const Polygon& p) {
                   return !clipped(p.outer, box).empty() || inPolygon(p, middle);
               });
           });
}

} // namespace

std::vector<int> sheetsTouching(const Plan& plan, const Box& box, int marginPixels) {
    std::vector<int> found;
    const double margin = marginPixels * plan.metresPerPixel;
    for (std::size_t k = 0; k < plan.sheets.size(); ++k) {
        const Box& e = plan.sheets[k].extent;
        // Box::intersects counts shared edges, so a box on a border is reported for both
        // neighbours. Callers that need more than a bounding box test must clip, as placesOf does.
        if (box.intersects({e.minX - margin, e.minY - margin, e.maxX + margin, e.maxY + margin}))
            found.push_back(static_cast<int>(k));
    }
    return found;
}

Plan planSheets(const Extract& extract, const std::optional<Box>& within, std::optional<int> scale) {
    Box extent = extract.bounds;
    if (within) {
        if (!within->intersects(extract.bounds))
            throw ExtractError(QStringLiteral("--bbox özetin kapsadığı alanın dışında."));
        extent = {std::max(extent.minX, within->minX), std::max(extent.minY, within->minY),
                  std::min(extent.maxX, within->maxX), std::min(extent.maxY, within->maxY)};
    }
    // Also reached when within only shares an edge with the bounds, as the clipped extent then has
    // no width or height.
    if (!extent.valid())
        throw ExtractError(QStringLiteral("Özette hiç konum yok."));
    if (extract.namedStreets == 0)
        throw ExtractError(within ? QStringLiteral("--bbox içinde adı olan hiç sokak yok.")
                                  : QStringLiteral("Özette adı olan hiç sokak yok."));

    // On Mercator a ground metre is 1/cos(latitude) metres of the projection.
    const double middle = latitudeOf((extent.minY + extent.maxY) / 2) * std::numbers::pi / 180;
    // About 2 at latitude 60. Taken once for the middle of the extent, so the scale is exact there
    // and drifts to the north and south.
    const double stretch = 1 / std::cos(middle);
    const double width = extent.maxX - extent.minX, height = extent.maxY - extent.minY;
    // The smallest scale at which the grid's full 99 columns and 14 rows cover the extent, the
    // tighter direction deciding. For 10000 by 10000 metres at the equator the height needs 10000
    // / 9520 / 0.0002646, about 3970, so 1:4000 is taken from the list.
    const double least = std::max(width / (mostColumns * sheetWidth), height / (mostRows * sheetHeight)) /
                         (metresPerInchPixel * stretch);
    const int leastScale = static_cast<int>(std::ceil(least));

    Plan plan;
    if (scale) {
        if (*scale < leastScale)
            throw ExtractError(
                QStringLiteral("%1 ölçeğinde alan %2 × %3 paftaya sığmıyor; sığan en ayrıntılı "
                               "ölçek %4. Tek bir semtin atlası için --bbox verin.")
                    .arg(scaleText(*scale))
                    .arg(mostRows)
                    .arg(mostColumns)
                    .arg(scaleText(leastScale)));
        plan.scale = *scale;
    } else {
        const auto fits =
            std::find_if(roundScales.begin(), roundScales.end(), [&](int s) { return s >= least; });
        // An extent too large for the last round scale gets the least one that fits, unrounded.
        plan.scale = fits != roundScales.end() ? *fits : leastScale;
        plan.scaleChosen = true;
    }
    plan.metresPerPixel = plan.scale * metresPerInchPixel * stretch;
    const double sheetW = sheetWidth * plan.metresPerPixel, sheetH = sheetHeight * plan.metresPerPixel;
    // The small subtraction keeps rounding error from adding a column when the width is an exact
    // multiple of a sheet. The clamp holds the count within what the sheet numbers can express.
    // The 10000 metre example at 1:4000 has sheets about 1058 by 720 metres, so 10 columns and 14
    // rows.
    plan.columns = std::clamp(static_cast<int>(std::ceil(width / sheetW - 1e-9)), 1, mostColumns);
    plan.rows = std::clamp(static_cast<int>(std::ceil(height / sheetH - 1e-9)), 1, mostRows);
    const double cx = (extent.minX + extent.maxX) / 2, cy = (extent.minY + extent.maxY) / 2;
    plan.extent = {cx - plan.columns * sheetW / 2, cy - plan.rows * sheetH / 2,
                   cx + plan.columns * sheetW / 2, cy + plan.rows * sheetH / 2};
    for (int r = 0; r < plan.rows; ++r)
        for (int c = 0; c < plan.columns; ++c) {
            SheetPlan s;
            s.row = r;
            s.column = c;
            // Row 2, column 5, both from 0, is sheet 306. The last cell is 1499, just below the
            // overview's 1500.
            s.number = firstSheet + r * 100 + c;
            // Rows run downwards from the north edge, hence the subtraction from maxY.
            s.extent = {plan.extent.minX + c * sheetW, plan.extent.maxY - (r + 1) * sheetH,
                        plan.extent.minX + (c + 1) * sheetW, plan.extent.maxY - r * sheetH};
            if (touchesAnything(extract, s.extent))
                plan.sheets.push_back(s);
            else
                ++plan.blank;
        }
    // The overview: the whole grid within one printable sheet, its proportions kept.
    const double fit = std::min(double(sheetWidth) / (plan.columns * sheetWidth),
                                double(sheetHeight) / (plan.rows * sheetHeight));
    plan.overview.number = overviewNumber;
    plan.overview.extent = plan.extent;
    plan.overview.width = std::max(1, static_cast<int>(std::lround(plan.columns * sheetWidth * fit)));
    plan.overview.height = std::max(1, static_cast<int>(std::lround(plan.rows * sheetHeight * fit)));
    return plan;
}

std::vector<RawPlace> placesOf(const Extract& extract, const Plan& plan) {
    std::vector<RawPlace> places;
    // Adds one place and hands back its point for the caller to push onto at. Every call must do
    // so, because places and at are matched by index later. sheet is an index into plan.sheets.
    const auto place = [&](PlaceKind kind, const std::string& name, int sheet, Point p) {
        const SheetPlan& s = plan.sheets[sheet];
        const QPointF px = pixelOf(s, plan.metresPerPixel, p);
        RawPlace r;
        r.kind = kind;
        r.name = name;
        r.sheet = s.number;
        // A street's point may lie right on the sheet's right or bottom edge, where the pixel
        // would be one past the picture.
        r.x = std::clamp(static_cast<int>(std::floor(px.x())), 0, s.width - 1);
        r.y = std::clamp(static_cast<int>(std::floor(px.y())), 0, s.height - 1);
        places.push_back(std::move(r));
        return p;
    };
    std::vector<Point> at; // each place's point, for its neighbourhood

    // A street is often many ways: on each sheet, the longest stretch of any of its ways sets its point.
    struct Stretch {
        // Below any real length, so that even a stretch of length zero sets a point.
        double length = -1;
        Point middle;
    };
    std::map<std::pair<int, std::string>, Stretch> streets;
    for (const Line& line : extract.lines) {
        // Depends on the order of LineKind: what comes after Pedestrian (paths, rail, waterways)
        // gives no street.
        if (line.name.empty() || line.kind > LineKind::Pedestrian)
            continue;
        for (int k : sheetsTouching(plan, line.box)) {
            for (const auto& run : clipped(line.points, plan.sheets[k].extent)) {
                const double length = lengthOf(run);
                Stretch& best = streets[{k, line.name}];
                if (length > best.length)
                    best = {length, halfway(run)};
            }
        }
    }
    for (const auto& [key, stretch] : streets)
        at.push_back(place(PlaceKind::Street, key.second, key.first, stretch.middle));
    for (const Area& area : extract.areas) {
        if (!area.named)
            continue;
        const Point p = labelPoint(area);
        if (const int k = sheetIndexAt(plan, p); k >= 0)
            at.push_back(place(area.placeKind, area.name, k, p));
    }
    for (const Spot& spot : extract.spots)
        if (const int k = sheetIndexAt(plan, spot.at); k >= 0)
            at.push_back(place(spot.kind, spot.name, k, spot.at));

    // The neighbourhood of each place: the smallest area holding it, else the nearest node near it.
    std::vector<const Area*> areas;
    for (const Area& a : extract.areas)
        if (a.kind == AreaKind::Neighbourhood)
            areas.push_back(&a);
    // Smallest is judged by bounding box, so that the first area found to hold a point is the
    // innermost by that measure.
    std::sort(areas.begin(), areas.end(), [](const Area* a, const Area* b) {
        return (a->box.maxX - a->box.minX) * (a->box.maxY - a->box.minY) <
               (b->box.maxX - b->box.minX) * (b->box.maxY - b->box.minY);
    });
    // The division gives back the stretch of the projection, so this is 2000 metres on the ground:
    // 4000 Mercator metres at latitude 60.
    const double near = 2000 * plan.metresPerPixel / (plan.scale * metresPerInchPixel);
    for (std::size_t k = 0; k < places.size(); ++k) {
        const Point p = at[k];
        for (const Area* a : areas)
            if (a->box.contains(p) && std::any_of(a->polygons.begin(), a->polygons.end(),
                                                  [&](const Polygon& poly) { return inPolygon(poly, p); })) {
                places[k].neighbourhood = a->name;
                break;
            }
        // An area without a name leaves the field empty, so the nodes still get their turn.
        if (!places[k].neighbourhood.empty())
            continue;
        double nearest = near;
        for (const Spot& s : extract.spots)
            if (s.kind == PlaceKind::Neighbourhood && distance(s.at, p) < nearest) {
                nearest = distance(s.at, p);
                places[k].neighbourhood = s.name;
            }
    }

    // Sorts indexes rather than places; at equal sheet, kind and name the stable sort keeps the
    // order of collection. The match with at ends here, as the places are moved out.
    std::vector<std::size_t> order(places.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const RawPlace &p = places[a], &q = places[b];
        return std::tie(p.sheet, p.kind, p.name) < std::tie(q.sheet, q.kind, q.name);
    });
    std::vector<RawPlace> sorted;
    sorted.reserve(places.size());
    for (std::size_t k : order)
        sorted.push_back(std::move(places[k]));
    return sorted;
}

} // namespace karvelo::osm
