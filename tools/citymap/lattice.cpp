// The lattice of street crossings, bent and jittered, and the edges between them.

#include "citymap/cityplan.h"

#include <algorithm>
#include <cmath>

namespace karvelo::citymap::plan {

void Builder::layLattice() {
    m_nx = static_cast<int>(kWorldWidth / kDx) + 6;
    m_ny = static_cast<int>(kWorldHeight / kDy) + 6;
    m_avenueColumn.assign(m_nx, false);
    double bestBoulevard = 1e9;
    for (int i = 0; i < m_nx; ++i) {
        if (mod(i + kI0, 8) != 4)
            continue;
        const double x = (i + kI0) * kDx;
        // The sideways distance to the closest river point above the bottom edge. It stays huge
        // when there is none, and the column then qualifies.
        double nearest = 1e9;
        for (const QPointF& r : m_river)
            if (r.y() < kWorldHeight)
                nearest = std::min(nearest, std::abs(r.x() - x));
        m_avenueColumn[i] = nearest > 220;
        // Of the columns kept clear of the river, the one closest to x 4700 becomes the boulevard.
        if (m_avenueColumn[i] && std::abs(x - 4700) < bestBoulevard) {
            bestBoulevard = std::abs(x - 4700);
            m_boulevardColumn = i;
        }
    }
    // The centre lies 520 north of this point on the coast and 330 west of the river. It has to be
    // set before the loop below, which jitters crossings by their distance from it.
    const QPointF mouth(riverX(coastY(3150)), coastY(3150));
    const double centreY = mouth.y() - 520;
    m_model.centre = QPointF(riverX(centreY) - 330, centreY);

    m_pos.resize(size_t(m_nx) * m_ny);
    m_dry.resize(m_pos.size());
    m_present.resize(m_pos.size());
    for (int j = 0; j < m_ny; ++j) {
        for (int i = 0; i < m_nx; ++i) {
            const QPointF base((i + kI0) * kDx, (j + kJ0) * kDy);
            // Slow waves bend the whole grid by up to 60 in x and 50 in y. Neighbouring crossings
            // move nearly together, so blocks keep their shape.
            const double wx = 40 * std::sin(base.y() / 1000 + m_phase[4]) +
                              20 * std::sin((base.x() + base.y()) / 950 + m_phase[5]);
            const double wy = 34 * std::sin(base.x() / 900 + m_phase[6]) +
                              16 * std::sin((base.x() - base.y()) / 800 + m_phase[0] + 1);
            const double old = QLineF(base, m_model.centre).length() < 1100 ? 11 : 5;
            // Both numbers are drawn even where one is zeroed below, so each crossing uses two
            // draws whatever its kind. Zeroing keeps an avenue from wobbling sideways, while its
            // crossings may still slide along it.
            double jx = m_rng.range(-old, old), jy = m_rng.range(-old, old);
            if (avenueColumn(i))
                jx = 0;
            if (avenueRow(j))
                jy = 0;
            const QPointF p = base + QPointF(wx + jx, wy + jy);
            const int k = index(i, j);
            m_pos[k] = p;
            m_dry[k] = margin(p) > kDry;
            // A crossing that is not dry still counts on an avenue row if it is clear of the
            // coast, which lets the avenue cross the river.
            m_present[k] = m_dry[k] || (avenueRow(j) && coastMargin(p) > kDry);
        }
    }
    // Edges come after the full pass over the crossings because makeEdge reads the neighbour to
    // the east or south. Each crossing owns those two edges; the ones past the last column or row
    // stay at their default.
    m_h.resize(m_pos.size());
    m_v.resize(m_pos.size());
    for (int j = 0; j < m_ny; ++j)
        for (int i = 0; i < m_nx; ++i) {
            if (i + 1 < m_nx)
                m_h[index(i, j)] = makeEdge(index(i, j), index(i + 1, j), avenueRow(j));
            if (j + 1 < m_ny)
                m_v[index(i, j)] = makeEdge(index(i, j), index(i, j + 1), avenueColumn(i));
        }
}

Edge Builder::makeEdge(int from, int to, bool major) {
    Edge e;
    const QPointF a = m_pos[from], b = m_pos[to];
    if (m_present[from] && m_present[to] && (major || (m_dry[from] && m_dry[to]))) {
        // Only an avenue edge with a wet end may pass over water. With two dry ends, a midpoint
        // closer to the water than the quay drops the edge, for avenues too.
        const bool bridgeable = major && !(m_dry[from] && m_dry[to]);
        if (!bridgeable && margin((a + b) / 2) < kQuay)
            return e;
        e = {true, a, b};
        if (!major && m_rng.chance(0.06))
            e.on = false;
        return e;
    }
    if (m_dry[from] == m_dry[to])
        return e;
    // A street that runs towards the water ends on the waterfront road.
    const QPointF land = m_dry[from] ? a : b;
    const QPointF wet = m_dry[from] ? b : a;
    double reach = 1;
    // The wet end may itself lie farther from the water than the quay, so the search goes on past
    // it in quarter steps, up to twice the edge.
    while (margin(land + (wet - land) * reach) > kQuay && reach < 2)
        reach += 0.25;
    if (margin(land + (wet - land) * reach) > kQuay)
        return e;
    // Halving keeps the near limit on the land side of the quay line and the far one at or beyond
    // it. After 24 steps the gap is at most 2 / 2^24 of the edge, and the near limit gives the
    // end.
    double lo = 0, hi = reach;
    for (int step = 0; step < 24; ++step) {
        const double mid = (lo + hi) / 2;
        (margin(land + (wet - land) * mid) > kQuay ? lo : hi) = mid;
    }
    const QPointF end = land + (wet - land) * lo;
    if (QLineF(land, end).length() < 6)
        return e;
    // The points stay in west to east or north to south order, since traceLine joins one edge's
    // second point to the next edge's first.
    e = m_dry[from] ? Edge{true, a, end} : Edge{true, end, b};
    return e;
}

// The edges to the west and north belong to the neighbouring crossings, hence the steps back by
// one. The result runs from 0 to 4, and a stub counts like a whole edge.
int Builder::degree(int i, int j) const {
    int d = 0;
    if (i > 0 && m_h[index(i - 1, j)].on)
        ++d;
    if (i + 1 < m_nx && m_h[index(i, j)].on)
        ++d;
    if (j > 0 && m_v[index(i, j - 1)].on)
        ++d;
    if (j + 1 < m_ny && m_v[index(i, j)].on)
        ++d;
    return d;
}

} // namespace karvelo::citymap::plan
