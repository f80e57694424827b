// The streets traced along the lattice and named, the diagonals, the waterfront roads and the
// roundabouts and fountains at crossings.

#include "citymap/cityplan.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace karvelo::citymap::plan {

// --- streets ----------------------------------------------------------------------------------

void Builder::traceLine(bool horizontal, int line) {
    // A line has one edge fewer than it has crossings.
    const int count = horizontal ? m_nx - 1 : m_ny - 1;
    const bool major = horizontal ? avenueRow(line) : avenueColumn(line);
    const RoadKind kind = horizontal ? rowKind(line) : columnKind(line);
    // All runs of one avenue line share this number, so nameRuns can give them a single name even
    // where the line is broken. Ordinary streets carry -1.
    const int avenue = major ? m_avenueCount++ : -1;
    Run run;
    int target = 0;
    // Stores the run if it has a line to draw and starts an empty one either way. It is called at
    // gaps, at cuts and once after the loop, or the last run would be lost.
    auto flush = [&] {
        if (run.line.size() >= 2) {
            run.kind = kind;
            run.avenue = avenue;
            m_runs.push_back(run);
        }
        run = Run{};
    };
    for (int k = 0; k < count; ++k) {
        const int i = horizontal ? k : line, j = horizontal ? line : k;
        const Edge& e = horizontal ? m_h[index(i, j)] : m_v[index(i, j)];
        if (!e.on) {
            flush();
            continue;
        }
        // Two stubs meeting at a wet crossing belong to different banks.
        if (!run.line.isEmpty() && QLineF(run.line.last(), e.a).length() > 1e-6)
            flush();
        // Ordinary streets end at every avenue they meet and once they have their target number of
        // anchors, so one long line becomes several named streets. An avenue is broken only by
        // gaps.
        if (!major && !run.line.isEmpty()) {
            const bool crossing = horizontal ? avenueColumn(i) : avenueRow(j);
            if (crossing || static_cast<int>(run.anchors.size()) >= target)
                flush();
        }
        if (run.line.isEmpty()) {
            run.line.append(e.a);
            // Drawn anew for each run, from 2 to 5 edges.
            target = 2 + m_rng.below(4);
        }
        run.line.append(e.b);
        // A stretch over water gets no anchor, so no label is placed there. It stays part of the
        // road and is also recorded as a bridge, which is drawn over everything else.
        const bool wet = margin((e.a + e.b) / 2) < kQuay;
        if (!wet)
            run.anchors.push_back({(e.a + e.b) / 2, uprightAngle(e.a, e.b)});
        else
            m_model.bridges.push_back({QPolygonF{e.a, e.b}, kind, {}});
    }
    flush();
}

void Builder::traceRuns() {
    for (int j = 0; j < m_ny; ++j)
        traceLine(true, j);
    for (int i = 0; i < m_nx; ++i)
        traceLine(false, i);
    // A one-block street that stops short of the next crossing is a cul-de-sac.
    for (Run& r : m_runs) {
        // Only ordinary streets of a single edge are tested; avenues and longer runs are left
        // alone.
        if (r.avenue >= 0 || r.line.size() != 2)
            continue;
        // Rounding undoes the regular spacing but not the bend and jitter, so the crossings around
        // the rounded one are compared by exact position. A degree of 1 means no other street
        // meets there. The cut end of a stub matches no crossing and gives 0, so it does not count
        // as a dead end by itself.
        const auto endDegree = [&](QPointF p) {
            const int i = static_cast<int>(std::lround(p.x() / kDx)) - kI0;
            const int j = static_cast<int>(std::lround(p.y() / kDy)) - kJ0;
            for (int b = std::max(0, j - 1); b <= std::min(m_ny - 1, j + 1); ++b)
                for (int a = std::max(0, i - 1); a <= std::min(m_nx - 1, i + 1); ++a)
                    if (QLineF(m_pos[index(a, b)], p).length() < 1e-6)
                        return degree(a, b);
            return 0;
        };
        r.deadEnd = endDegree(r.line.first()) == 1 || endDegree(r.line.last()) == 1;
    }
}

void Builder::nameRuns() {
    // Names go out in a shuffled order so that the special ones land all over the city.
    std::vector<int> order(m_runs.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    // A Fisher-Yates shuffle from the back: place k - 1 swaps with one of the first k places,
    // itself included. It draws from the seeded generator, so a seed repeats the same order.
    for (size_t k = order.size(); k > 1; --k)
        std::swap(order[k - 1], order[m_rng.below(static_cast<int>(k))]);

    std::vector<QString> avenueNames(m_avenueCount);
    std::vector<std::vector<Anchor>> avenueAnchors(m_avenueCount);
    static const QString letters = QStringLiteral("ABCÇDEFGHIİJKLMNOÖPRSŞTUÜVYZ");
    int streets = 0;
    for (int k : order) {
        Run& r = m_runs[k];
        if (r.avenue >= 0) {
            // The first run met of an avenue draws its name, and later runs find it set. Their
            // anchors are pooled, because labels are chosen for the whole avenue after this loop.
            if (avenueNames[r.avenue].isEmpty())
                avenueNames[r.avenue] =
                    r.kind == RoadKind::Boulevard ? m_names.boulevard() : m_names.avenue();
            auto& all = avenueAnchors[r.avenue];
            all.insert(all.end(), r.anchors.begin(), r.anchors.end());
            continue;
        }
        // A run without anchors gets no name but is still added to the roads at the end.
        if (r.anchors.empty())
            continue;
        QString name;
        // The count covers labelled streets only. The first 28 take one letter each, the next is
        // always a possessive name, and after that chance decides: 3 in 100 are possessive and 6
        // in 10 of the remaining dead ends get a dead-end name.
        if (streets < letters.size())
            name = m_names.street(letters[streets]);
        else if (streets == letters.size() || m_rng.chance(0.03))
            name = m_names.possessiveStreet();
        else if (r.deadEnd && m_rng.chance(0.6))
            name = m_names.deadEnd();
        else
            name = m_names.street();
        const auto a = bestAnchor(r.anchors, estimatedTextLength(name, LabelStyle::Street),
                                  labelFontSize(LabelStyle::Street));
        // The count stays as it was when no place is found, so the same letter is tried again on
        // the next run.
        if (!a)
            continue;
        ++streets;
        addLabel(name, a->at, a->angle, LabelStyle::Street);
    }
    for (int a = 0; a < m_avenueCount; ++a)
        if (!avenueNames[a].isEmpty())
            labelAvenue(avenueNames[a], avenueAnchors[a]);
    for (const QPolygonF& line : m_diagonals) {
        std::vector<Anchor> anchors;
        // Two points are left out at either end, which keeps labels off the tips and both
        // neighbours in range for the angle. A line of fewer than five points gets no label.
        for (int k = 2; k + 2 < line.size(); ++k)
            anchors.push_back({line[k], uprightAngle(line[k - 1], line[k + 1])});
        labelAvenue(m_names.avenue(), anchors);
        m_model.roads.push_back({line, RoadKind::Avenue, {}});
    }
    for (Run& r : m_runs)
        m_model.roads.push_back({r.line, r.kind, {}});
}

// --- diagonals --------------------------------------------------------------------------------

// Two avenues cut across the grid from the centre, one on either bank.
void Builder::layDiagonals() {
    int square = -1;
    {
        auto [i, j] = cellNear(m_model.centre);
        // Tries the cell at the centre, then cells up to 4 steps west and 7 south until one can be
        // claimed. After try 7, for example, the next cell is 2 west and 1 south. If all 40 fail
        // the square stays negative and the avenue starts at the centre itself.
        for (int tries = 0; tries < 40 && (square = claim(i, j, 1, 1, Use::Square)) < 0; ++tries)
            std::tie(i, j) = cellNear(m_model.centre + QPointF(-kDx * (tries % 5), kDy * (tries / 5)));
    }
    m_mainSquare = square;
    const QPointF west = square >= 0 ? groupCentre(square) : m_model.centre;
    const double eastY = m_model.centre.y() + 200;
    const QPointF east(riverX(eastY) + 360, eastY);
    // Both avenues aim at y -150, past the top edge, so they run off the map unless water stops
    // them first.
    const QPointF ends[2][2] = {{west, QPointF(west.x() - 2700, -150)},
                                {east, QPointF(east.x() + 3100, -150)}};
    for (const auto& [from, to] : ends) {
        const QPointF along = (to - from) / QLineF(from, to).length();
        // The middle control point of a quadratic curve, pushed sideways by up to 220. The curve
        // itself moves half as far at its middle, so by at most 110.
        const QPointF bend = (from + to) / 2 + QPointF(-along.y(), along.x()) * m_rng.range(-220, 220);
        QPolygonF line;
        for (int k = 0; k <= 60; ++k) {
            const double t = k / 60.0;
            const QPointF p = from * (1 - t) * (1 - t) + bend * 2 * t * (1 - t) + to * t * t;
            // Leaves the first 55 units free around the starting point.
            if (QLineF(p, from).length() < 55)
                continue;
            // These avenues have no bridges: the line ends for good at the first point closer than
            // 120 to water.
            if (margin(p) < 120)
                break;
            line.append(p);
        }
        if (line.size() >= 2) {
            m_diagonals.push_back(line);
            // Each diagonal has its box at the same index, so the two lists must grow together.
            // The 100 added on each side is the reach within which diagonalDistance is exact.
            m_diagonalBoxes.push_back(line.boundingRect().adjusted(-100, -100, 100, 100));
        }
    }
}

// Exact within 100 m of a diagonal; farther away, some larger number.
double Builder::diagonalDistance(QPointF p) const {
    double best2 = 1e18;
    for (size_t d = 0; d < m_diagonals.size(); ++d) {
        if (!m_diagonalBoxes[d].contains(p))
            continue;
        const QPolygonF& line = m_diagonals[d];
        for (int k = 0; k + 1 < line.size(); ++k) {
            const QPointF a = line[k], b = line[k + 1];
            // A segment within 100 of the point always passes this test, so skipping the others
            // cannot change a distance below that. If nothing passes, the root of 1e18 gives 1e9.
            if (p.x() < std::min(a.x(), b.x()) - 100 || p.x() > std::max(a.x(), b.x()) + 100 ||
                p.y() < std::min(a.y(), b.y()) - 100 || p.y() > std::max(a.y(), b.y()) + 100)
                continue;
            best2 = std::min(best2, segmentDistance2(p, a, b));
        }
    }
    return std::min(1e9, std::sqrt(best2));
}

// --- waterfront -------------------------------------------------------------------------------

void Builder::addWaterfrontRoad(const QPolygonF& line, const QString& name) {
    // Stops where the road meets the coast road, and labels each sheet it passes.
    QPolygonF road;
    std::vector<Anchor> anchors;
    double walked = 0;
    for (int k = 0; k < line.size(); ++k) {
        if (k > 0)
            walked += QLineF(line[k - 1], line[k]).length();
        road.append(line[k]);
        // The remainder is smaller than the last step just when that step passed a multiple of 30.
        // Going from 24 to 36 leaves 6, less than 12, and makes an anchor. The limits on k keep
        // the points three before and after in range for the angle, and the margin test leaves out
        // stretches too close to water.
        if (k > 2 && std::fmod(walked, 30) < QLineF(line[k - 1], line[k]).length() && k + 3 < line.size() &&
            margin(line[k]) > kQuay - 6)
            anchors.push_back({line[k], uprightAngle(line[k - 3], line[k + 3])});
    }
    if (road.size() < 2)
        return;
    m_model.roads.push_back({road, RoadKind::Quay, {}});
    labelAvenue(name, anchors);
}

void Builder::layWaterfront() {
    for (int side : {-1, 1}) {
        const QPolygonF full = offsetRiver(side, kQuay);
        QPolygonF line;
        for (const QPointF& p : full) {
            // The river road ends where it would come closer to the coast than the quay distance,
            // which is where the coast road runs.
            if (coastMargin(p) < kQuay)
                break;
            line.append(p);
        }
        addWaterfrontRoad(line,
                          side < 0 ? QStringLiteral("IRMAKBOYU CADDESİ") : QStringLiteral("RIHTIM CADDESİ"));
    }
    QPolygonF coast;
    QPolygonF overRiver;
    // The coast road starts and ends 200 beyond the map so that it has no visible ends at the
    // edges.
    for (double x = -200; x <= kWorldWidth + 200; x += 12) {
        const QPointF p(x, coastY(x) - kQuay);
        coast.append(p);
        // Points over the river collect here, and the first one back on land closes the bridge.
        // They are in the coast line as well, so the road itself runs on unbroken.
        if (riverMargin(p) < 0) {
            overRiver.append(p);
        } else if (!overRiver.isEmpty()) {
            overRiver.prepend(overRiver.first() - QPointF(12, coastY(overRiver.first().x() - 12) -
                                                                  coastY(overRiver.first().x())));
            overRiver.append(p);
            m_model.bridges.push_back({overRiver, RoadKind::Quay, {}});
            m_bridgeSpots.push_back(overRiver[overRiver.size() / 2]);
            overRiver.clear();
        }
    }
    addWaterfrontRoad(coast, QStringLiteral("KORDONBOYU CADDESİ"));
    // The quay bridges added their middle point above. The others come from traceLine, so the
    // streets must be traced before this runs; each has two points, whose average is its middle.
    for (const Road& b : m_model.bridges)
        if (b.kind != RoadKind::Quay)
            m_bridgeSpots.push_back((b.line.first() + b.line.last()) / 2);
}

// --- crossings --------------------------------------------------------------------------------

void Builder::placeRoundabouts() {
    std::vector<std::pair<int, int>> crossings;
    // Only dry crossings of two avenues with all four arms present qualify.
    for (int j = 0; j < m_ny; ++j)
        for (int i = 0; i < m_nx; ++i)
            if (avenueRow(j) && avenueColumn(i) && m_dry[index(i, j)] && degree(i, j) == 4 &&
                inWorld(m_pos[index(i, j)], 80))
                crossings.push_back({i, j});
    for (int k = 0; k < 12 && !crossings.empty(); ++k) {
        const int pick = m_rng.below(static_cast<int>(crossings.size()));
        const auto [i, j] = crossings[pick];
        // Removing the chosen crossing keeps it from being drawn twice. The loop ends at 12 or
        // when the list runs out.
        crossings.erase(crossings.begin() + pick);
        const QPointF at = m_pos[index(i, j)];
        // The radius is 30 if either road is the boulevard and 24 otherwise. The name sits 40
        // above the middle, outside both circles.
        m_model.roundabouts.push_back(
            {at, rowKind(j) == RoadKind::Boulevard || columnKind(i) == RoadKind::Boulevard ? 30.0 : 24.0});
        addLabel(m_names.square(), at + QPointF(0, -40), 0, LabelStyle::Poi);
    }
}

void Builder::placeFountains() {
    // The limit on attempts ends the loop even if fewer than 16 crossings qualify.
    for (int made = 0, attempt = 0; made < 16 && attempt < 2000; ++attempt) {
        const int i = m_rng.below(m_nx), j = m_rng.below(m_ny);
        // Fountains stand where at least three ordinary street edges meet on dry land, never on an
        // avenue.
        if (!m_dry[index(i, j)] || degree(i, j) < 3 || avenueRow(j) || avenueColumn(i))
            continue;
        // Moved diagonally off the crossing so that the symbol does not cover its middle.
        const QPointF at = m_pos[index(i, j)] + QPointF(9, 9);
        if (!inWorld(at, 60))
            continue;
        m_model.symbols.push_back({at, SymbolKind::Fountain});
        addLabel(m_names.fountain(), at + QPointF(0, 13), 0, LabelStyle::Poi);
        ++made;
    }
}

} // namespace karvelo::citymap::plan
