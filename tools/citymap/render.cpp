/*
 * Draws a city model into images: whole sheets with symbols and names, plain tiles, and an
 * overview with a sheet grid. The public functions choose an area, a size and a level of detail,
 * and a short-lived Painter then lays the model down in layers, later layers covering earlier
 * ones. World geometry goes through one world-to-picture transform, while symbols and text are
 * placed in pixels after that transform is reset. Rendering and the look-up of a world point's
 * pixel share the same area, size and transform functions, so a change to one of these moves both
 * together. An area must have a width and a height above zero, because both are divisors.
 */
#include "citymap/citymap.h"

#include "citymap/model.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace karvelo::citymap {

namespace {

constexpr double kSheetMargin = 12; // how far a sheet's picture reaches into its neighbours

// Where the world's points fall on a picture of size that shows area, stretched to fit.
QTransform worldToPicture(const QRectF& area, QSize size) {
    // QTransform applies the call written last first, so a point is moved to the area's corner and
    // then scaled. With an area starting at x = 100, 200 wide, on a picture 400 wide, x = 150
    // becomes (150 - 100) * 2 = 100. Swapping the calls would shift by pixels instead of world
    // units.
    return QTransform::fromScale(size.width() / area.width(), size.height() / area.height())
        .translate(-area.left(), -area.top());
}

// The colours that several drawing steps share; a colour needed in a single place is written there
// instead.
struct Palette {
    QColor land{0xf2, 0xee, 0xe6};
    QColor block{0xe7, 0xdf, 0xd2};
    QColor houses[4] = {{0xd7, 0xc8, 0xb6}, {0xdb, 0xcd, 0xbc}, {0xd2, 0xc1, 0xad}, {0xde, 0xd2, 0xc3}};
    QColor houseEdge{0xb9, 0xa7, 0x92};
    QColor water{0xa9, 0xd2, 0xe6};
    QColor waterEdge{0x7b, 0xb0, 0xd2};
    QColor promenade{0xe6, 0xec, 0xd9};
    QColor tree{0x9c, 0xc9, 0x80};
    QColor treeEdge{0x7f, 0xb1, 0x64};
    QColor casing{0xb5, 0xac, 0x9e};
    QColor street{0xff, 0xff, 0xff};
    QColor quay{0xff, 0xfc, 0xee};
    QColor avenue{0xfb, 0xda, 0x7c};
    QColor avenueCasing{0xc7, 0xa1, 0x3c};
    QColor boulevard{0xf5, 0xb2, 0x6a};
    QColor boulevardCasing{0xc0, 0x7c, 0x32};
    QColor median{0xa4, 0xcd, 0x88};
    QColor path{0xc4, 0xb1, 0x8e};
    QColor bridgeCasing{0x66, 0x66, 0x66};
    QColor text{0x33, 0x33, 0x33};
};

// The one instance is built on the first call and stays constant, so references to its colours
// remain valid while drawing.
const Palette& palette() {
    static const Palette p;
    return p;
}

// The switch has no default, which lets a compiler warn when a new Ground is not handled; the
// return after it serves values outside the enumeration.
QColor groundColour(Ground g) {
    switch (g) {
    case Ground::Block:
        return palette().block;
    case Ground::Garden:
        return {0xe4, 0xe8, 0xd0};
    case Ground::Park:
        return {0xcd, 0xe7, 0xb2};
    case Ground::Grove:
        return {0xb3, 0xd6, 0x97};
    case Ground::Cemetery:
        return {0xd6, 0xe3, 0xc9};
    case Ground::Paved:
        return {0xec, 0xe6, 0xdb};
    case Ground::Courtyard:
        return {0xef, 0xe8, 0xdb};
    case Ground::Schoolyard:
        return {0xf5, 0xea, 0xcd};
    case Ground::HospitalYard:
        return {0xf6, 0xe5, 0xe4};
    case Ground::Pitch:
        return {0xa8, 0xd2, 0x8a};
    case Ground::Track:
        return {0xd8, 0x9c, 0x7a};
    // Ponds take the colour of the open water, so a change in the palette reaches both.
    case Ground::Pond:
        return palette().water;
    case Ground::Pier:
        return {0xd5, 0xcd, 0xc0};
    case Ground::Sports:
        return {0xd2, 0xe6, 0xbe};
    }
    return palette().block;
}

QColor buildingColour(const Building& b) {
    switch (b.kind) {
    case BuildingKind::House:
        // The mask keeps the index within the four house colours whatever the tone: a tone of 6
        // gives index 2.
        return palette().houses[b.tone & 3];
    case BuildingKind::Civic:
        return {0xcc, 0xb5, 0x9d};
    case BuildingKind::Mosque:
        return {0xe6, 0xda, 0xc6};
    case BuildingKind::School:
        return {0xe4, 0xc8, 0x9b};
    case BuildingKind::Hospital:
        return {0xe9, 0xc6, 0xc5};
    case BuildingKind::Bazaar:
        return {0xd9, 0xba, 0x96};
    }
    return palette().houses[0];
}

// Half of the roadway in world units, without the casing. The strokes double it and add their own
// edge, so a Street is filled 7 wide and a Boulevard 16.
double roadHalfWidth(RoadKind kind) {
    switch (kind) {
    case RoadKind::Path:
        return 0.8;
    case RoadKind::Street:
        return 3.5;
    case RoadKind::Quay:
        return 4.5;
    case RoadKind::Avenue:
        return 5.5;
    case RoadKind::Boulevard:
        return 8.0;
    }
    return 3.5;
}

QColor roadFill(RoadKind kind) {
    switch (kind) {
    case RoadKind::Path:
        return palette().path;
    case RoadKind::Street:
        return palette().street;
    case RoadKind::Quay:
        return palette().quay;
    case RoadKind::Avenue:
        return palette().avenue;
    case RoadKind::Boulevard:
        return palette().boulevard;
    }
    return palette().street;
}

QColor roadCasing(RoadKind kind) {
    switch (kind) {
    case RoadKind::Avenue:
        return palette().avenueCasing;
    case RoadKind::Boulevard:
        return palette().boulevardCasing;
    default:
        return palette().casing;
    }
}

// Round caps and joins close the notches that flat ends would leave at bends and where two roads
// meet at an angle. The bridges deliberately use flat caps instead.
QPen roundPen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws one picture and is then dropped: the constructor fixes the transform and the culling area,
// and paint() does the rest. It keeps references to the model and the image, so both must outlive
// it.
class Painter {
public:
    Painter(const CityModel& model, QImage& image, const QRectF& area, Detail detail, bool dress = false)
        : m_model(model), m_image(image), m_area(area), m_detail(detail), m_dress(dress) {
        m_sx = image.width() / area.width();
        m_sy = image.height() / area.height();
        // The two axes may be stretched differently, so sizes that need a single factor, such as
        // fonts, use the geometric mean. Factors of 2.0 and 1.8 give about 1.897.
        m_scale = std::sqrt(m_sx * m_sy);
        m_world = worldToPicture(area, image.size());
        // The extra 30 world units keep things that lie just outside but whose strokes reach in.
        // The widest stroke, a boulevard bridge, extends 10.25 from its line, so a wider one must
        // stay below 30 on each side.
        m_cull = area.adjusted(-30, -30, 30, 30);
    }

    // The order of the calls is the stacking order. Areas and buildings lie under the water, piers
    // over it, roads over trees and graves, and domes, minarets and monuments over the roads and
    // roundabouts.
    void paint() {
        QPainter p(&m_image);
        p.setRenderHint(QPainter::Antialiasing);
        // A new QImage of this format has undefined pixels, so the whole picture is filled before
        // anything else. It happens before the transform is set because the rectangle is in
        // pixels.
        p.fillRect(m_image.rect(), palette().land);
        p.setTransform(m_world);
        paintAreas(p);
        if (m_detail != Detail::Small)
            paintBuildings(p);
        paintWater(p);
        paintAreas(p, true);
        if (m_detail != Detail::Small)
            paintMarks(p, false);
        paintRoads(p);
        paintRoundabouts(p);
        if (m_detail != Detail::Small)
            paintMarks(p, true);
        // From here on the painter works in pixels. Symbols, labels and the overview's dress map
        // their own positions through m_world, and leaving the transform in place would apply it
        // twice.
        p.resetTransform();
        if (m_detail == Detail::Full) {
            paintSymbols(p);
            paintLabels(p);
        }
        if (m_dress)
            paintOverviewDress(p);
    }

private:
    // QRectF::intersects is false for a box without width or height, so the box of a perfectly
    // straight horizontal or vertical road needs some thickness for the road to be drawn.
    bool visible(const QRectF& box) const { return box.intersects(m_cull); }
    // Turns a length, not a position, into pixels.
    double px(double worldUnits) const { return worldUnits * m_scale; }

    // Piers stand in the water and are drawn after it.
    void paintAreas(QPainter& p, bool piers = false) {
        p.setPen(Qt::NoPen);
        for (const Area& a : m_model.areas) {
            // The two calls split the areas between them: the comparison skips piers in the first
            // call and everything but piers in the second.
            if (!visible(a.box) || (a.ground == Ground::Pier) != piers)
                continue;
            p.setBrush(groundColour(a.ground));
            // Only pitches, piers and ponds get an outline, and none at Small detail. The pen is
            // chosen anew for each area, so an outline does not carry over to the next one.
            if (a.ground == Ground::Pitch || a.ground == Ground::Pier || a.ground == Ground::Pond)
                p.setPen(m_detail == Detail::Small
                             ? Qt::NoPen
                             : QPen(a.ground == Ground::Pitch  ? QColor(Qt::white)
                                    : a.ground == Ground::Pond ? palette().waterEdge
                                                               : QColor(0xa5, 0x9c, 0x8c),
                                    0.8));
            else
                p.setPen(Qt::NoPen);
            p.drawPolygon(a.shape);
        }
    }

    void paintBuildings(QPainter& p) {
        // The outline is 0.55 world units wide, which at a scale of 0.9 is about half a pixel. At
        // or below that scale the buildings are drawn without it.
        const bool fine = m_scale > 0.9;
        for (const Building& b : m_model.buildings) {
            if (!visible(b.box))
                continue;
            p.setBrush(buildingColour(b));
            p.setPen(fine ? QPen(b.kind == BuildingKind::House ? palette().houseEdge
                                                               : buildingColour(b).darker(135),
                                 0.55)
                          : QPen(Qt::NoPen));
            p.drawPolygon(b.shape);
        }
    }

    void paintWater(QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette().promenade);
        if (m_detail != Detail::Small)
            p.drawPath(m_model.promenade);
        p.setBrush(palette().water);
        // A pen of width 0 is cosmetic and stays one pixel wide under any transform, which keeps
        // the shore visible on the small overview. The other pen is 1.4 world units and scales
        // with the picture.
        p.setPen(m_detail == Detail::Small ? QPen(palette().waterEdge, 0) : QPen(palette().waterEdge, 1.4));
        p.drawPath(m_model.water);
        // The island is drawn after the water, which would otherwise cover it; an empty polygon
        // means there is none.
        if (!m_model.island.isEmpty() && visible(m_model.island.boundingRect())) {
            p.setPen(QPen(palette().waterEdge, 1.4));
            p.setBrush(QColor(0xee, 0xe2, 0xbf));
            p.drawPolygon(m_model.island);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xcd, 0xe3, 0xae));
            const QPointF c = m_model.island.boundingRect().center();
            // The green interior is the island's own outline shrunk about the centre of its
            // bounding box: move the centre to the origin, scale, move back. A point 10 to the
            // right of the centre lands 8.4 to the right, and one 10 below lands 7.2 below,
            // leaving a rim in the sand colour.
            p.drawPolygon(QTransform()
                              .translate(c.x(), c.y())
                              .scale(0.84, 0.72)
                              .translate(-c.x(), -c.y())
                              .map(m_model.island));
        }
        // A lighter band along the shore and faint soundings further out.
        if (m_detail != Detail::Small) {
            // The saved state also holds the absence of a clip; without the matching restore,
            // everything drawn later would be cut to the water.
            p.save();
            p.setClipPath(m_model.water);
            p.setBrush(Qt::NoBrush);
            // The stroke is centred on the shoreline and clipped to the water, so only the inner 7
            // of its 14 units show and none spill onto the land.
            p.setPen(QPen(QColor(0xbd, 0xdd, 0xee), 14));
            p.drawPath(m_model.water);
            // The band has just covered the inner half of the shoreline drawn earlier, so the line
            // is stroked again on top.
            p.setPen(QPen(palette().waterEdge, 1.4));
            p.drawPath(m_model.water);
            QPen sounding(QColor(0x8f, 0xbf, 0xda), 0.9, Qt::DashLine);
            // Dash lengths count in pen widths: at 0.9 wide, 6 and 4 make dashes of 5.4 and gaps
            // of 3.6 world units.
            sounding.setDashPattern({6, 4});
            p.setPen(sounding);
            p.drawPath(m_model.depthLines);
            p.restore();
        }
        p.setBrush(Qt::NoBrush);
    }

    // Called twice, on either side of the roads. Trees and graves belong to the first call, so a
    // road hides them where they overlap; domes, minarets and monuments belong to the second, so a
    // monument in the middle of a roundabout stays in sight.
    void paintMarks(QPainter& p, bool onTop) {
        for (const Mark& m : m_model.marks) {
            const bool top =
                m.kind == MarkKind::Dome || m.kind == MarkKind::Minaret || m.kind == MarkKind::Monument;
            if (top != onTop)
                continue;
            if (!m_cull.contains(m.at))
                continue;
            switch (m.kind) {
            case MarkKind::Tree:
                p.setPen(QPen(palette().treeEdge, 0.6));
                p.setBrush(palette().tree);
                break;
            case MarkKind::Grave:
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0xa6, 0xa8, 0x9c));
                // The offset is half of the size, so the stone is centred on its point.
                p.drawRect(QRectF(m.at - QPointF(0.8, 1.3), QSizeF(1.6, 2.6)));
                // This continues the loop over the marks, not the switch, and so skips the ellipse
                // that the other kinds share below.
                continue;
            case MarkKind::Dome:
                p.setPen(QPen(QColor(0x86, 0x90, 0x96), 0.7));
                p.setBrush(QColor(0xb8, 0xc1, 0xc6));
                break;
            case MarkKind::Minaret:
                p.setPen(QPen(QColor(0x86, 0x90, 0x96), 0.6));
                p.setBrush(QColor(0xf4, 0xf1, 0xea));
                break;
            case MarkKind::Monument:
                p.setPen(QPen(QColor(0x77, 0x6e, 0x62), 0.7));
                p.setBrush(QColor(0xc9, 0xbf, 0xae));
                break;
            }
            p.drawEllipse(m.at, m.radius, m.radius);
        }
        p.setBrush(Qt::NoBrush);
    }

    void strokeRoad(QPainter& p, const Road& r, const QPen& pen) {
        p.setPen(pen);
        p.drawPolyline(r.line);
    }

    void paintRoads(QPainter& p) {
        if (m_detail == Detail::Small) {
            for (const Road& r : m_model.roads) {
                if (!visible(r.box) || r.kind == RoadKind::Path)
                    continue;
                // These widths are in pixels. Dividing by m_scale cancels the transform: at a
                // scale of 0.2 a Street's 0.7 becomes 3.5 world units and is 0.7 pixels wide on
                // the picture. Without it, the roads would shrink away on the overview.
                const double w = r.kind == RoadKind::Street   ? 0.7
                                 : r.kind == RoadKind::Quay   ? 1.2
                                 : r.kind == RoadKind::Avenue ? 1.7
                                                              : 2.6;
                QColor c = r.kind == RoadKind::Street
                               ? QColor(Qt::white)
                               : roadFill(r.kind).darker(r.kind == RoadKind::Quay ? 112 : 104);
                strokeRoad(p, r, roundPen(c, w / m_scale));
            }
            // The bridges follow in a loop of their own so that they lie over all roads, with one
            // width and a darker colour to stand out from the water.
            for (const Road& r : m_model.bridges)
                strokeRoad(p, r, roundPen(roadFill(r.kind).darker(130), 2.0 / m_scale));
            return;
        }
        // All casings are drawn before the first fill. If each road were finished in turn, the
        // casing of a later one would run across the roadway of an earlier one at their junction;
        // this way the fills merge.
        for (const Road& r : m_model.roads) {
            if (!visible(r.box))
                continue;
            if (r.kind == RoadKind::Path) {
                QPen pen(palette().path, 1.3);
                // In pen widths again: 3 and 2 at a width of 1.3 give dashes of 3.9 and gaps of
                // 2.6 world units.
                pen.setDashPattern({3, 2});
                strokeRoad(p, r, pen);
                continue;
            }
            // The casing is 1.6 wider than the fill, which leaves 0.8 showing on either side: 8.6
            // under a Street's 7.
            strokeRoad(p, r, roundPen(roadCasing(r.kind), 2 * roadHalfWidth(r.kind) + 1.6));
        }
        for (const Road& r : m_model.roads)
            if (visible(r.box) && r.kind != RoadKind::Path)
                paintRoadFill(p, r);
        // Bridges come last, each with edge and fill together, so they cover what they cross.
        for (const Road& r : m_model.bridges) {
            if (!visible(r.box))
                continue;
            QPen edge(palette().bridgeCasing, 2 * roadHalfWidth(r.kind) + 4.5);
            // A flat cap ends the dark edge exactly at the end of the line; a round one would
            // bulge onto the road that continues there.
            edge.setCapStyle(Qt::FlatCap);
            strokeRoad(p, r, edge);
            // For a Boulevard the edge is 20.5 wide and this fill 16.5, so 2 world units of
            // parapet show on each side. The extra 0.5 makes the fill slightly wider than the
            // road's own.
            QPen fill(roadFill(r.kind), 2 * roadHalfWidth(r.kind) + 0.5);
            fill.setCapStyle(Qt::FlatCap);
            strokeRoad(p, r, fill);
            if (r.kind == RoadKind::Boulevard) {
                QPen median(palette().median.darker(110), 2.2);
                median.setCapStyle(Qt::FlatCap);
                strokeRoad(p, r, median);
            }
        }
    }

    // Fill and median of one road are drawn together, so a road later in the list covers the
    // median where it crosses.
    void paintRoadFill(QPainter& p, const Road& r) {
        strokeRoad(p, r, roundPen(roadFill(r.kind), 2 * roadHalfWidth(r.kind)));
        if (r.kind == RoadKind::Boulevard)
            strokeRoad(p, r, roundPen(palette().median, 2.6));
    }

    // Drawn after the roads, so that the disc covers the ends and medians that run into it. At
    // full detail a radius of 20 gives a roadway of 20, a green of 10 and a centre of 3.2, each
    // over the one before.
    void paintRoundabouts(QPainter& p) {
        for (const Roundabout& r : m_model.roundabouts) {
            if (!m_cull.contains(r.at))
                continue;
            if (m_detail == Detail::Small) {
                p.setPen(Qt::NoPen);
                p.setBrush(palette().avenue.darker(104));
                p.drawEllipse(r.at, r.radius, r.radius);
                continue;
            }
            p.setPen(QPen(palette().avenueCasing, 0.8));
            p.setBrush(palette().avenue);
            p.drawEllipse(r.at, r.radius, r.radius);
            p.setPen(QPen(palette().treeEdge, 0.8));
            p.setBrush(QColor(0xb7, 0xdb, 0x9b));
            p.drawEllipse(r.at, r.radius * 0.5, r.radius * 0.5);
            p.setPen(QPen(QColor(0x77, 0x6e, 0x62), 0.6));
            p.setBrush(QColor(0xe8, 0xe2, 0xd6));
            p.drawEllipse(r.at, r.radius * 0.16, r.radius * 0.16);
        }
        p.setBrush(Qt::NoBrush);
    }

    // --- symbols -------------------------------------------------------------------------------

    void paintSymbols(QPainter& p) {
        // A symbol covers 10 world units but is held between 10 and 22 pixels: a scale of 0.5
        // still gives 10, 1.6 gives 16 and 3 gives 22. The lighthouse's factor is applied after
        // the clamp, so it can pass the upper limit.
        const double size = std::clamp(px(10), 10.0, 22.0);
        for (const Symbol& s : m_model.symbols) {
            if (!m_cull.contains(s.at))
                continue;
            const QPointF c = m_world.map(s.at);
            drawSymbol(p, s.kind, c, s.kind == SymbolKind::Lighthouse ? size * 1.7 : size);
        }
    }

    static void disc(QPainter& p, QPointF c, double r, const QColor& fill) {
        // The white rim keeps the disc apart from whatever colour lies under it. Pen and brush
        // remain set, so callers choose their own before drawing the figure on top.
        p.setPen(QPen(Qt::white, std::max(1.0, r * 0.18)));
        p.setBrush(fill);
        p.drawEllipse(c, r, r);
    }

    // Expects a painter without a transform, as c and size are in pixels. The measures are
    // fractions of r, with y growing downwards, so a figure keeps its proportions at any size
    // apart from the minimum pen widths. Saving and restoring keeps its pens and brushes from
    // leaking out.
    static void drawSymbol(QPainter& p, SymbolKind kind, QPointF c, double size) {
        const double r = size / 2;
        p.save();
        switch (kind) {
        case SymbolKind::Mosque: {
            disc(p, c, r, QColor(0x2e, 0x7d, 0x52));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // A dome on its drum, and a minaret with a pointed cap.
            p.drawPie(QRectF(c.x() - r * 0.55, c.y() - r * 0.45, r * 0.95, r * 0.9), 0, 180 * 16);
            // Qt counts angles in sixteenths of a degree, so the pie above is the upper half of
            // its ellipse. Its flat side lies at c.y, exactly where this rectangle begins, and the
            // two must move together.
            p.drawRect(QRectF(c.x() - r * 0.55, c.y(), r * 0.95, r * 0.42));
            p.drawRect(QRectF(c.x() + r * 0.5, c.y() - r * 0.45, r * 0.16, r * 0.87));
            QPolygonF cap{QPointF(c.x() + r * 0.48, c.y() - r * 0.45),
                          QPointF(c.x() + r * 0.68, c.y() - r * 0.45),
                          QPointF(c.x() + r * 0.58, c.y() - r * 0.78)};
            p.drawPolygon(cap);
            break;
        }
        case SymbolKind::School: {
            disc(p, c, r, QColor(0x2f, 0x5f, 0xa8));
            p.setPen(QPen(QColor(0x2f, 0x5f, 0xa8), std::max(0.8, r * 0.08)));
            p.setBrush(Qt::white);
            // An open book.
            const QPolygonF left{c + QPointF(-r * 0.62, -r * 0.32), c + QPointF(0, -r * 0.18),
                                 c + QPointF(0, r * 0.45), c + QPointF(-r * 0.62, r * 0.32)};
            const QPolygonF right{c + QPointF(r * 0.62, -r * 0.32), c + QPointF(0, -r * 0.18),
                                  c + QPointF(0, r * 0.45), c + QPointF(r * 0.62, r * 0.32)};
            p.drawPolygon(left);
            p.drawPolygon(right);
            break;
        }
        case SymbolKind::Park: {
            p.setPen(QPen(Qt::white, std::max(1.0, r * 0.16)));
            p.setBrush(QColor(0x8a, 0x5a, 0x32));
            p.drawRect(QRectF(c.x() - r * 0.12, c.y(), r * 0.24, r * 0.85));
            p.setBrush(QColor(0x3b, 0x95, 0x3b));
            // The crown comes after the trunk and hides its top: it reaches down to 0.42 r, while
            // the trunk starts at the centre.
            p.drawEllipse(QPointF(c.x(), c.y() - r * 0.2), r * 0.62, r * 0.62);
            break;
        }
        case SymbolKind::Hospital: {
            p.setPen(QPen(Qt::white, std::max(1.0, r * 0.18)));
            p.setBrush(QColor(0x2a, 0x62, 0xb5));
            p.drawRoundedRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), r * 0.25, r * 0.25);
            // The flat caps end the strokes of the letter H exactly at their coordinates; round
            // ones would lengthen them.
            p.setPen(QPen(Qt::white, r * 0.3, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(c.x() - r * 0.42, c.y() - r * 0.55),
                       QPointF(c.x() - r * 0.42, c.y() + r * 0.55));
            p.drawLine(QPointF(c.x() + r * 0.42, c.y() - r * 0.55),
                       QPointF(c.x() + r * 0.42, c.y() + r * 0.55));
            p.drawLine(QPointF(c.x() - r * 0.42, c.y()), QPointF(c.x() + r * 0.42, c.y()));
            break;
        }
        case SymbolKind::Fountain: {
            const double fr = r * 0.75;
            disc(p, c, fr, QColor(0x2b, 0x86, 0xc5));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            QPainterPath drop;
            drop.moveTo(c + QPointF(0, -fr * 0.6));
            // Two mirrored curves, down the right side and back up the left, close the drop at its
            // tip; a change to one needs the same change with the opposite sign in the other.
            drop.cubicTo(c + QPointF(fr * 0.5, 0), c + QPointF(fr * 0.45, fr * 0.55),
                         c + QPointF(0, fr * 0.55));
            drop.cubicTo(c + QPointF(-fr * 0.45, fr * 0.55), c + QPointF(-fr * 0.5, 0),
                         c + QPointF(0, -fr * 0.6));
            p.drawPath(drop);
            break;
        }
        case SymbolKind::Monument: {
            p.setPen(QPen(Qt::white, std::max(1.0, r * 0.14)));
            p.setBrush(QColor(0x5b, 0x53, 0x4b));
            const QPolygonF obelisk{c + QPointF(-r * 0.22, r * 0.7), c + QPointF(-r * 0.14, -r * 0.5),
                                    c + QPointF(0, -r * 0.8), c + QPointF(r * 0.14, -r * 0.5),
                                    c + QPointF(r * 0.22, r * 0.7)};
            p.drawRect(QRectF(c.x() - r * 0.45, c.y() + r * 0.62, r * 0.9, r * 0.25));
            p.drawPolygon(obelisk);
            break;
        }
        case SymbolKind::Bazaar: {
            disc(p, c, r, QColor(0xc2, 0x6b, 0x1f));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            for (int k = -1; k <= 1; ++k)
                p.drawPie(QRectF(c.x() + k * r * 0.42 - r * 0.2, c.y() - r * 0.3, r * 0.4, r * 0.44), 0,
                          180 * 16);
            // The three half domes above end at 0.08 r over the centre, which is where this block
            // starts.
            p.drawRect(QRectF(c.x() - r * 0.62, c.y() - r * 0.08, r * 1.24, r * 0.5));
            break;
        }
        case SymbolKind::Pier: {
            disc(p, c, r, QColor(0x1f, 0x4e, 0x86));
            p.setPen(QPen(Qt::white, std::max(1.0, r * 0.15), Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawLine(c + QPointF(0, -r * 0.55), c + QPointF(0, r * 0.55));
            p.drawLine(c + QPointF(-r * 0.3, -r * 0.3), c + QPointF(r * 0.3, -r * 0.3));
            // The arc runs counter-clockwise from 200 to 340 degrees, through the lowest point at
            // 270, and so forms the curved arms of the anchor.
            p.drawArc(QRectF(c.x() - r * 0.55, c.y() - r * 0.2, r * 1.1, r * 0.75), 200 * 16, 140 * 16);
            break;
        }
        case SymbolKind::Lighthouse: {
            p.setPen(QPen(QColor(0x44, 0x44, 0x44), std::max(0.8, r * 0.1)));
            p.setBrush(Qt::white);
            const QPolygonF tower{c + QPointF(-r * 0.32, r * 0.9), c + QPointF(-r * 0.18, -r * 0.45),
                                  c + QPointF(r * 0.18, -r * 0.45), c + QPointF(r * 0.32, r * 0.9)};
            p.drawPolygon(tower);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xc6, 0x28, 0x28));
            p.drawRect(QRectF(c.x() - r * 0.26, c.y() + r * 0.1, r * 0.52, r * 0.25));
            p.drawRect(QRectF(c.x() - r * 0.22, c.y() - r * 0.85, r * 0.44, r * 0.4));
            // The beam is half transparent, so the map shows through, and it reaches 1.1 r to the
            // right, beyond the symbol's nominal size.
            p.setBrush(QColor(0xff, 0xd5, 0x4a, 170));
            p.drawPolygon(QPolygonF{c + QPointF(r * 0.22, -r * 0.65), c + QPointF(r * 1.1, -r * 0.95),
                                    c + QPointF(r * 1.1, -r * 0.35)});
            break;
        }
        case SymbolKind::Library: {
            const double lr = r * 0.7;
            disc(p, c, lr, QColor(0x7a, 0x4b, 0x2f));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(c, lr * 0.32, lr * 0.32);
            break;
        }
        }
        p.restore();
    }

    // --- names ---------------------------------------------------------------------------------

    QFont labelFont(LabelStyle style, double pixels) const {
        QFont font(QStringLiteral("DejaVu Sans"));
        // Qt rejects pixel sizes of zero or less, so a tiny label is held at 1; 0.4 would
        // otherwise round to 0.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
        font.setStretch(style == LabelStyle::District ? QFont::Unstretched : QFont::SemiCondensed);
        font.setHintingPreference(QFont::PreferNoHinting);
        switch (style) {
        case LabelStyle::Street:
            break;
        case LabelStyle::Avenue:
            font.setWeight(QFont::DemiBold);
            break;
        case LabelStyle::Poi:
            font.setItalic(true);
            break;
        case LabelStyle::District:
            font.setWeight(QFont::Bold);
            // Letter spacing is absolute, in pixels, so it is derived from the size to keep the
            // look at any scale: 20 pixels give 6.4.
            font.setLetterSpacing(QFont::AbsoluteSpacing, pixels * 0.32);
            break;
        case LabelStyle::Water:
            font.setItalic(true);
            font.setLetterSpacing(QFont::AbsoluteSpacing, pixels * 0.08);
            break;
        case LabelStyle::Sea:
            font.setItalic(true);
            font.setFamily(QStringLiteral("DejaVu Serif"));
            font.setLetterSpacing(QFont::AbsoluteSpacing, pixels * 0.3);
            break;
        }
        return font;
    }

    static void haloText(QPainter& p, const QPainterPath& path, const QColor& fill, const QColor& halo,
                         double width) {
        // The stroke is centred on the outline and the fill then covers its inner half, so about
        // half of the width shows around the letters. In the other order the halo would eat into
        // the text.
        p.setPen(QPen(halo, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path);
    }

    // A long name of a building goes on two lines.
    static QStringList lines(const QString& text, LabelStyle style) {
        if (style != LabelStyle::Poi || text.size() < 17)
            return {text};
        // Takes the space nearest to the middle. "MERKEZ KÜTÜPHANESİ" has 18 characters, so the
        // middle is 9 and the space at 6 splits it into its two words. The strict comparison keeps
        // the earlier of two equally near spaces.
        const qsizetype middle = text.size() / 2;
        qsizetype best = -1;
        for (qsizetype k = 0; k < text.size(); ++k)
            if (text[k] == u' ' && (best < 0 || std::abs(k - middle) < std::abs(best - middle)))
                best = k;
        // Without a space there is nowhere to break, and the name stays on one line.
        if (best < 0)
            return {text};
        // The space itself is dropped, so neither line is centred with a stray blank.
        return {text.left(best), text.mid(best + 1)};
    }

    void paintLabels(QPainter& p) {
        // Areas first, so that the names of the streets stay readable over them.
        for (LabelStyle pass : {LabelStyle::Sea, LabelStyle::District, LabelStyle::Water, LabelStyle::Poi,
                                LabelStyle::Street, LabelStyle::Avenue}) {
            for (const Label& l : m_model.labels) {
                // Labels of the overview sheet are left to paintOverviewDress().
                if (l.style != pass || l.sheet == kOverviewSheet)
                    continue;
                // A label is anchored at its middle and may be turned, so half its estimated
                // length, plus 20 to spare, is allowed in all directions. A text estimated at 100
                // is kept up to 70 world units outside, further than m_cull would allow; testing
                // only the anchor would cut names off at the sheet's edge.
                const double reach = estimatedTextLength(l.text, l.style) / 2 + 20;
                if (!m_area.adjusted(-reach, -reach, reach, reach).contains(l.at))
                    continue;
                drawLabel(p, l, labelFontSize(l.style) * m_scale);
            }
        }
    }

    void drawLabel(QPainter& p, const Label& l, double pixels) {
        const QFont font = labelFont(l.style, pixels);
        const QFontMetricsF metrics(font);
        const QStringList parts = lines(l.text, l.style);
        QPainterPath path;
        const double lineHeight = metrics.height() * 0.92;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const double w = metrics.horizontalAdvance(parts[k]);
            // The lines are centred about y = 0 and each baseline is lowered by half a capital's
            // height. With a line height of 12 and capitals of 8, one line has its baseline at 4,
            // two have theirs at -2 and 10.
            const double y = (k - (parts.size() - 1) / 2.0) * lineHeight + metrics.capHeight() / 2;
            path.addText(QPointF(-w / 2, y), font, parts[k]);
        }
        QColor fill = palette().text, halo = Qt::white;
        double haloWidth = std::max(2.0, pixels * 0.32);
        switch (l.style) {
        case LabelStyle::Street:
            haloWidth = std::max(1.6, pixels * 0.22);
            break;
        case LabelStyle::Avenue:
            fill = QColor(0x3b, 0x2b, 0x05);
            halo = QColor(0xff, 0xf4, 0xd0);
            haloWidth = std::max(1.6, pixels * 0.22);
            break;
        case LabelStyle::Poi:
            fill = QColor(0x5b, 0x3c, 0x26);
            break;
        case LabelStyle::District:
            fill = QColor(0x7d, 0x5a, 0x8c, 210);
            halo = QColor(255, 255, 255, 170);
            break;
        case LabelStyle::Water:
        case LabelStyle::Sea:
            fill = QColor(0x1f, 0x5f, 0x8c);
            halo = QColor(0xd4, 0xea, 0xf5);
            break;
        }
        p.save();
        // The path was built around the origin, so moving the origin to the anchor and then
        // turning rotates the name about its own middle. The reverse order would swing the anchor
        // around the picture's corner.
        p.translate(m_world.map(l.at));
        p.rotate(l.angle);
        haloText(p, path, fill, halo, haloWidth);
        p.restore();
    }

    // The sheet grid with its numbers and the big names, for the overview.
    void paintOverviewDress(QPainter& p) {
        p.setPen(QPen(QColor(0x6d, 0x60, 0x52, 120), 1));
        // One line more than there are columns, to close the last one; the rows below do the same.
        // Positions count from the world's origin, the corner of the first sheet.
        for (int column = kFirstColumn; column <= kLastColumn + 1; ++column) {
            const double x = m_world.map(QPointF((column - kFirstColumn) * kSheetWidth, 0)).x();
            p.drawLine(QPointF(x, 0), QPointF(x, m_image.height()));
        }
        for (int row = kFirstRow; row <= kLastRow + 1; ++row) {
            const double y = m_world.map(QPointF(0, (row - kFirstRow) * kSheetHeight)).y();
            p.drawLine(QPointF(0, y), QPointF(m_image.width(), y));
        }
        QFont numberFont(QStringLiteral("DejaVu Sans"));
        numberFont.setPixelSize(std::max(6, static_cast<int>(std::lround(10 * m_image.width() / 1000.0))));
        numberFont.setWeight(QFont::DemiBold);
        for (int row = kFirstRow; row <= kLastRow; ++row)
            for (int column = kFirstColumn; column <= kLastColumn; ++column) {
                // A sheet's number is its row times 100 plus its column: row 3, column 7 is 307.
                const QPointF corner = m_world.map(City::sheetArea(row * 100 + column).topLeft());
                QPainterPath path;
                // addText() takes the baseline, so the ascent is added to put the top of the
                // digits 3 pixels below the corner.
                path.addText(corner + QPointF(3, 3 + QFontMetricsF(numberFont).ascent()), numberFont,
                             QString::number(row * 100 + column));
                haloText(p, path, QColor(0x55, 0x48, 0x3a), QColor(255, 255, 255, 200), 2.2);
            }
        // Text sizes here are meant for a picture 1000 pixels wide and grow with it; the lower
        // limits keep the letters from vanishing on small pictures.
        const double k = m_image.width() / 1000.0;
        for (const Label& l : m_model.labels) {
            // The counterpart of the test in paintLabels(): together they draw a label in one of
            // the two places, not in both.
            if (l.sheet != kOverviewSheet)
                continue;
            const bool water = l.style == LabelStyle::Water || l.style == LabelStyle::Sea;
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(std::max(6, static_cast<int>(std::lround((water ? 12 : 10.5) * k))));
            font.setWeight(QFont::Bold);
            font.setItalic(water);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2 * k);
            const double w = QFontMetricsF(font).horizontalAdvance(l.text);
            QPainterPath path;
            path.addText(m_world.map(l.at) + QPointF(-w / 2, QFontMetricsF(font).capHeight() / 2), font,
                         l.text);
            haloText(p, path, water ? QColor(0x1f, 0x5f, 0x8c) : QColor(0x6a, 0x45, 0x7a),
                     water ? QColor(0xd4, 0xea, 0xf5) : QColor(255, 255, 255, 210), 3 * k);
        }
        QFont title(QStringLiteral("DejaVu Serif"));
        title.setPixelSize(std::max(8, static_cast<int>(std::lround(24 * k))));
        title.setWeight(QFont::Bold);
        title.setLetterSpacing(QFont::AbsoluteSpacing, 4 * k);
        QPainterPath path;
        const QPointF at = m_world.map(QPointF(2500, kWorldHeight - 95));
        // Moving the start left by half the text's width centres the title on the mapped point.
        path.addText(at - QPointF(QFontMetricsF(title).horizontalAdvance(QStringLiteral("TELMORA")) / 2, 0),
                     title, QStringLiteral("TELMORA"));
        haloText(p, path, QColor(0x1b, 0x3f, 0x66), QColor(0xe4, 0xf1, 0xf8), 4 * k);
    }

    const CityModel& m_model;
    QImage& m_image;
    QRectF m_area;
    Detail m_detail;
    bool m_dress;
    double m_sx = 1, m_sy = 1, m_scale = 1;
    QTransform m_world;
    QRectF m_cull;
};

} // namespace

// The picture is stretched to the size given, so a size with other proportions than the area
// distorts it. The QPainter lives inside paint() and has ended by the time the image is returned.
QImage renderCity(const City& city, QSize size, const QRectF& area, Detail detail) {
    QImage image(size, QImage::Format_RGB32);
    Painter(city.model(), image, area, detail).paint();
    return image;
}

// The overview shows the bounds as they are; a single sheet is widened by the margin on all four
// sides, so it is 24 world units larger each way than its sheetArea().
QRectF sheetPictureArea(int sheet) {
    if (sheet == kOverviewSheet)
        return City::bounds();
    return City::sheetArea(sheet).adjusted(-kSheetMargin, -kSheetMargin, kSheetMargin, kSheetMargin);
}

QSize sheetPictureSize(int sheet, double scale) {
    const QRectF area = sheetPictureArea(sheet);
    // The scale counts in thousands of pixels of width, unlike the painter's pixels per world
    // unit: 0.02 would give 20 and is raised to 50.
    const int width = std::max(50, static_cast<int>(std::lround(1000 * scale)));
    // The height follows from the width already rounded and limited, which keeps the proportions:
    // an area of 1024 by 724 at width 1000 gets 707.
    return {width, static_cast<int>(std::lround(width * area.height() / area.width()))};
}

QImage renderSheet(const City& city, int sheet, double scale) {
    const QSize size = sheetPictureSize(sheet, scale);
    if (sheet == kOverviewSheet) {
        QImage image(size, QImage::Format_RGB32);
        // The overview needs the dress, which renderCity() does not offer, so it sets up its own
        // Painter.
        Painter(city.model(), image, sheetPictureArea(sheet), Detail::Small, true).paint();
        return image;
    }
    return renderCity(city, size, sheetPictureArea(sheet), Detail::Full);
}

// Finds the pixel at which renderSheet() draws a world point for the same sheet and scale. Points
// in the margin around a sheet count as on it; others give no value.
std::optional<QPoint> sheetPixel(int sheet, QPointF world, double scale) {
    const QSize size = sheetPictureSize(sheet, scale);
    // The result is checked for being finite before the range, because a NaN fails every
    // comparison and would otherwise reach the conversion to int.
    const QPointF at = worldToPicture(sheetPictureArea(sheet), size).map(world);
    // Pixel k covers [k, k + 1); the far edges themselves still belong to the last pixel.
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || at.x() < 0 || at.y() < 0 ||
        at.x() > size.width() || at.y() > size.height())
        return std::nullopt;
    // On a picture 1000 wide, 999.4 gives pixel 999, and the far edge at exactly 1000.0 is brought
    // back to 999.
    return QPoint(std::min(static_cast<int>(std::floor(at.x())), size.width() - 1),
                  std::min(static_cast<int>(std::floor(at.y())), size.height() - 1));
}

// Uses the sheet's area without the margin, so that neighbouring tiles join without overlap. Plain
// detail keeps buildings and marks but leaves out symbols and names.
QImage renderSheetTile(const City& city, int sheet) {
    return renderCity(city, kTileSize, City::sheetArea(sheet), Detail::Plain);
}

} // namespace karvelo::citymap
