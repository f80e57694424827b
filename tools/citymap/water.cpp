// The sea, the river and their banks: the margin every stage keeps from the water, and the water
// itself with its promenade trees, its island and its piers.

#include "citymap/cityplan.h"

#include <algorithm>
#include <cmath>

namespace karvelo::citymap::plan {

// Builds the water from two formulas: the shoreline as a y for each x, and the river's centre line
// as an x for each y, with y growing toward the sea. traceRiver samples the centre line into
// m_river, which riverMargin and offsetRiver read, so it must run before them and before layWater.
// layWater then puts the water, trees, island and piers into the model and labels the places
// already in m_bridgeSpots.
double Builder::coastY(double x) const {
    // Adding to y moves the shore seaward: the peninsula by up to 250, centred between x 900 and
    // 1500. The bay is subtracted and cuts up to 430 inland.
    const double peninsula = 250 * std::exp(-std::pow((x - (1200 + 300 * std::sin(m_phase[7]))) / 430, 2));
    const double bay = 430 * std::exp(-std::pow((x - bayX()) / 650, 2));
    return kWorldHeight - 290 + 70 * std::sin(x / 820 + m_phase[0]) + 35 * std::sin(x / 310 + m_phase[1]) +
           peninsula - bay;
}

double Builder::riverX(double y) const {
    return 3150 + 220 * std::sin(y / 560 + m_phase[2]) + 85 * std::sin(y / 230 + m_phase[3]) +
           0.12 * (y - 1500);
}

// Appends without clearing, so it may run only once. Point k lies at kRiverTop + k * kRiverStep,
// which riverMargin relies on to find its segment.
void Builder::traceRiver() {
    for (double y = kRiverTop;; y += kRiverStep) {
        const double x = riverX(y);
        m_river.append(QPointF(x, y));
        // Ending 260 past the shore puts the river's cut end inside the sea, so the two shapes
        // join without a gap.
        if (y > coastY(x) + 260)
            break;
    }
}

// Distance from p to the nearer bank, negative inside the channel. Only 28 steps either way are
// searched, so a distance beyond about 27 steps may come out too large. Needs at least two river
// points, or the clamp bounds cross.
double Builder::riverMargin(QPointF p) const {
    const int k = static_cast<int>((p.y() - kRiverTop) / kRiverStep);
    const int last = static_cast<int>(m_river.size()) - 1;
    // Farther along the river than this, the distance no longer matters.
    const int from = std::clamp(k - 28, 0, last - 1), to = std::clamp(k + 28, 1, last);
    double best2 = 1e18;
    for (int s = from; s < to; ++s)
        best2 = std::min(best2, segmentDistance2(p, m_river[s], m_river[s + 1]));
    double best = std::sqrt(best2);
    if (k > last + 45 || k < -45)
        best = std::min(best, 1e6);
    return best - riverHalf(p.y());
}

QPolygonF Builder::offsetRiver(double side, double extra) const {
    QPolygonF out;
    for (int k = 0; k < m_river.size(); ++k) {
        const QPointF prev = m_river[std::max(0, k - 1)];
        const QPointF next = m_river[std::min(int(m_river.size()) - 1, k + 1)];
        // The river's y always grows, so this normal points toward larger x: side 1 is the right
        // bank, -1 the left.
        QPointF n(next.y() - prev.y(), prev.x() - next.x());
        n /= std::hypot(n.x(), n.y());
        out.append(m_river[k] + n * side * (riverHalf(m_river[k].y()) + extra));
    }
    return out;
}

QPolygonF Builder::seaShape(double raise) const {
    QPolygonF sea;
    for (double x = -300; x <= kWorldWidth + 300; x += 15)
        sea.append(QPointF(x, coastY(x) - raise));
    sea.append(QPointF(kWorldWidth + 300, kWorldHeight + 600));
    sea.append(QPointF(-300, kWorldHeight + 600));
    return sea;
}

QPolygonF Builder::riverShape(double extra) const {
    QPolygonF left = offsetRiver(-1, extra), right = offsetRiver(1, extra);
    QPolygonF shape = left;
    // The right bank is walked backwards so that the ring does not cross itself.
    for (qsizetype k = right.size() - 1; k >= 0; --k)
        shape.append(right[k]);
    return shape;
}

void Builder::layWater() {
    QPainterPath sea, river;
    sea.addPolygon(seaShape(0));
    sea.closeSubpath();
    river.addPolygon(riverShape(0));
    river.closeSubpath();
    m_model.water = sea.united(river).simplified();

    QPainterPath band;
    band.setFillRule(Qt::WindingFill);
    band.addPolygon(seaShape(kQuay + 8));
    band.closeSubpath();
    band.addPolygon(riverShape(kQuay + 8));
    band.closeSubpath();
    m_model.promenade = band;

    for (double depth : {85.0, 200.0}) {
        // Reset for each depth, so the second line starts with moveTo and is not joined to the
        // first.
        bool open = false;
        for (double x = -300; x <= kWorldWidth + 300; x += 15) {
            const QPointF p(x, coastY(x) + depth);
            const bool wet = p.y() < kWorldHeight + 60;
            if (wet && open)
                m_model.depthLines.lineTo(p);
            else if (wet)
                m_model.depthLines.moveTo(p);
            open = wet;
        }
    }

    std::vector<double> piers;
    for (int k = 0; k < 4; ++k) {
        // Centres are 1750 apart and shift by at most 200, so piers stay at least 1350 apart. They
        // are chosen before the trees, which leave a gap for them.
        const double x = 700 + k * 1750 + m_rng.range(-200, 200);
        if (std::abs(x - riverX(coastY(x))) > 250)
            piers.push_back(x);
    }
    // Trees along the promenades.
    for (double x = 0; x < kWorldWidth; x += 16) {
        const QPointF p(x, coastY(x) - kQuay + 11);
        const bool clear =
            std::none_of(piers.begin(), piers.end(), [x](double pier) { return std::abs(pier - x) < 12; });
        if (riverMargin(p) > 6 && clear)
            addTree(p, 3.0);
    }
    for (int side : {-1, 1}) {
        const QPolygonF line = offsetRiver(side, kQuay - 11);
        for (int k = 0; k < line.size(); k += 2)
            if (coastMargin(line[k]) > kQuay + 8)
                addTree(line[k], 3.0);
    }
    // An island with a lighthouse out in the bay.
    {
        const QPointF at(bayX() + 90, kWorldHeight - 250);
        QPolygonF island;
        for (int k = 0; k < 48; ++k) {
            const double a = 2 * kPi * k / 48;
            // The whole multiples 3 and 7 bring the outline back to its start after a full turn.
            // The factor stays between 0.74 and 1.26.
            const double r = 1 + 0.18 * std::sin(3 * a + m_phase[5]) + 0.08 * std::sin(7 * a + m_phase[4]);
            island.append(at + QPointF(120 * r * std::cos(a), 62 * r * std::sin(a)));
        }
        m_model.island = island;
        for (int t = 0; t < 26; ++t) {
            const QPointF p = at + QPointF(m_rng.range(-85, 85), m_rng.range(-34, 34));
            if (QLineF(p, at + QPointF(55, -8)).length() > 22)
                addTree(p, 3.4);
        }
        m_model.symbols.push_back({at + QPointF(55, -8), SymbolKind::Lighthouse});
        addLabel(m_names.island(), at + QPointF(0, 86), 0, LabelStyle::Water);
    }

    // Ferry piers from the coast road out into the sea.
    for (double x : piers) {
        // Four units inland of the shore, so the district is looked up on land. The deck runs from
        // kQuay inland to 58 past the shore.
        const QPointF root(x, coastY(x) - 4);
        addArea(QPolygonF{root + QPointF(-6, 4 - kQuay), root + QPointF(6, 4 - kQuay), root + QPointF(6, 62),
                          root + QPointF(-6, 62)},
                Ground::Pier);
        addArea(QPolygonF{root + QPointF(-16, 50), root + QPointF(16, 50), root + QPointF(16, 66),
                          root + QPointF(-16, 66)},
                Ground::Pier);
        // Offset 58 is the middle of the pier head, which spans 50 to 66.
        m_model.symbols.push_back({root + QPointF(0, 58), SymbolKind::Pier});
        addLabel(m_names.pier(districtName(districtOf(root))), root + QPointF(0, 84), 0, LabelStyle::Poi);
    }
    for (const QPointF& spot : m_bridgeSpots)
        addLabel(m_names.bridge(), spot + QPointF(0, -19), 0, LabelStyle::Water);
}

} // namespace karvelo::citymap::plan
