// The districts, and the cells between the streets with the use each is given.

#include "citymap/cityplan.h"

#include <algorithm>

namespace karvelo::citymap::plan {

// --- districts --------------------------------------------------------------------------------

void Builder::placeDistricts() {
    // Draws points at random and keeps those that fit. The attempts are limited because 46 centres
    // at least 640 apart may not find room; the plan then goes on with fewer.
    for (int attempt = 0; attempt < 4000 && m_districts.size() < 46; ++attempt) {
        const QPointF p(m_rng.range(150, kWorldWidth - 150), m_rng.range(150, kWorldHeight - 150));
        if (margin(p) < 120)
            continue;
        bool crowded = false;
        for (const auto& d : m_districts)
            crowded = crowded || QLineF(d.first, p).length() < 640;
        if (!crowded)
            m_districts.push_back({p, m_names.district()});
    }
}

// Takes the nearest centre, and the earlier one on a tie. placeDistricts has to run first, as the
// result is an index into m_districts.
int Builder::districtOf(QPointF p) const {
    int best = 0;
    double bestDistance = 1e18;
    for (size_t k = 0; k < m_districts.size(); ++k) {
        const double d = QLineF(m_districts[k].first, p).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// --- cells ------------------------------------------------------------------------------------

void Builder::layCells() {
    // m_nx and m_ny count crossings, so there is one cell fewer each way.
    m_cells.resize(size_t(m_nx - 1) * (m_ny - 1));
    for (int j = 0; j + 1 < m_ny; ++j)
        for (int i = 0; i + 1 < m_nx; ++i) {
            Cell& c = cell(i, j);
            c.quad = Quad{{m_pos[index(i, j)], m_pos[index(i + 1, j)], m_pos[index(i + 1, j + 1)],
                           m_pos[index(i, j + 1)]}};
            c.dry = m_dry[index(i, j)] && m_dry[index(i + 1, j)] && m_dry[index(i + 1, j + 1)] &&
                    m_dry[index(i, j + 1)];
            // Only the centre has to clear the water, while dry asks it of all four corners. A
            // cell on the shore can thus be shown and built up, yet claim() refuses it for a
            // group.
            c.shown = margin(c.quad.centre()) > 4;
            c.use = c.shown ? Use::Block : Use::None;
            c.district = districtOf(c.quad.centre());
        }
}

// Claims a w x h group of dry, unused cells; gives the group number or -1.
int Builder::claim(int i, int j, int w, int h, Use use) {
    // The whole rectangle is checked before anything is written, so a refused claim leaves no
    // trace. inside() must stay first, since cell() does no bounds check. The last test keeps
    // groups 0.8 * 90 = 72 units from a diagonal, which is why layDiagonals runs earlier.
    for (int b = j; b < j + h; ++b)
        for (int a = i; a < i + w; ++a)
            if (!inside(a, b) || !cell(a, b).dry || cell(a, b).use != Use::Block ||
                !inWorld(cell(a, b).quad.centre(), 60) ||
                diagonalDistance(cell(a, b).quad.centre()) < kDx * 0.8)
                return -1;
    // The number doubles as the index into m_groups, so the counter and the push_back below must
    // stay in step.
    const int group = m_groupCount++;
    for (int b = j; b < j + h; ++b)
        for (int a = i; a < i + w; ++a) {
            cell(a, b).use = use;
            cell(a, b).group = group;
        }
    m_groups.push_back({i, j, w, h, use});
    return group;
}

// The midpoint between the group's outer top-left and bottom-right corners; for a 2 x 1 group it
// falls on the line between the two cells.
QPointF Builder::groupCentre(int g) const {
    const auto& gr = m_groups[g];
    const Cell& tl = m_cells[size_t(gr.j) * (m_nx - 1) + gr.i];
    const Cell& br = m_cells[size_t(gr.j + gr.h - 1) * (m_nx - 1) + gr.i + gr.w - 1];
    return (tl.quad.c[0] + br.quad.c[2]) / 2;
}

// Goes by the regular spacing alone, not by m_pos. The lattice starts at kI0 = -2, so x = 450
// gives 450 / 90 + 2 = 7. The clamps keep the result a valid cell for points off the plan.
std::pair<int, int> Builder::cellNear(QPointF p) const {
    return {std::clamp(static_cast<int>(p.x() / kDx) - kI0, 0, m_nx - 2),
            std::clamp(static_cast<int>(p.y() / kDy) - kJ0, 0, m_ny - 2)};
}

// Allows 60 attempts for each group wanted, counted together, and settles for fewer when they run
// out. nearCentre above 0 limits the search to a square of that half side around the centre.
void Builder::claimRandom(Use use, int count, int w, int h, double nearCentre) {
    for (int attempt = 0, made = 0; attempt < count * 60 && made < count; ++attempt) {
        QPointF p(m_rng.range(0, kWorldWidth), m_rng.range(0, kWorldHeight));
        if (nearCentre > 0)
            p = m_model.centre +
                QPointF(m_rng.range(-nearCentre, nearCentre), m_rng.range(-nearCentre, nearCentre));
        const auto [i, j] = cellNear(p);
        if (claim(i, j, w, h, use) >= 0)
            ++made;
    }
}

// Earlier claims win, as claim() takes only cells still marked Block. The large groups therefore
// come first, while wide rectangles are free, and the single cells last. A use whose tries run out
// is simply absent.
void Builder::assignUses() {
    // A wood on the northern heights, a cemetery and the stadium on the outskirts.
    for (int tries = 0; tries < 80; ++tries) {
        const auto [i, j] = cellNear(QPointF(m_rng.range(5200, 6300), m_rng.range(150, 700)));
        if (claim(i, j, 5, 3, Use::Grove) >= 0)
            break;
    }
    for (int tries = 0; tries < 80; ++tries) {
        const auto [i, j] = cellNear(QPointF(m_rng.range(300, 1600), m_rng.range(150, 900)));
        if (claim(i, j, 2, 2, Use::Cemetery) >= 0)
            break;
    }
    for (int tries = 0; tries < 80; ++tries) {
        const auto [i, j] = cellNear(QPointF(m_rng.range(4200, 6500), m_rng.range(1200, 2200)));
        if (claim(i, j, 2, 1, Use::Stadium) >= 0)
            break;
    }
    // The city park, large enough for a pond.
    for (int tries = 0; tries < 80; ++tries) {
        const auto [i, j] =
            cellNear(m_model.centre + QPointF(m_rng.range(400, 1400), m_rng.range(-900, -300)));
        if (claim(i, j, 3, 2, Use::Park) >= 0)
            break;
    }
    for (int k = 0; k < 60; ++k) {
        // Of the ten shapes, 0 to 4 give 1 x 1, 5 and 6 give 2 x 1, 7 and 8 give 2 x 2, and 9
        // gives 3 x 2.
        const int shape = m_rng.below(10);
        const int w = shape < 5 ? 1 : (shape < 9 ? 2 : 3), h = shape < 3 ? 1 : (shape < 7 ? 1 : 2);
        claimRandom(Use::Park, 1, w, h);
    }
    claimRandom(Use::Square, 4, 1, 1, 1400);
    claimRandom(Use::Bazaar, 5, 1, 1, 700);
    claimRandom(Use::Mosque, 85, 1, 1);
    claimRandom(Use::School, 66, 1, 1);
    claimRandom(Use::Hospital, 6, 1, 1);
    claimRandom(Use::Civic, 30, 1, 1);
}

// Streets inside a park or another group of cells become its paths.
void Builder::openGroups() {
    for (const auto& g : m_groups) {
        for (int b = g.j; b < g.j + g.h; ++b)
            for (int a = g.i; a < g.i + g.w; ++a) {
                // Only lines between two cells of the group count, not its outer edges. Avenues
                // keep running straight through.
                if (a + 1 < g.i + g.w && !avenueColumn(a + 1)) {
                    Edge& e = m_v[index(a + 1, b)];
                    // A street that was already off leaves no path, and the stadium gets none
                    // across its track.
                    if (e.on && g.use != Use::Stadium)
                        m_model.roads.push_back({QPolygonF{e.a, e.b}, RoadKind::Path, {}});
                    // Once the edge is off, sideInset returns 0 here and the grounds of the two
                    // cells join.
                    e.on = false;
                }
                if (b + 1 < g.j + g.h && !avenueRow(b + 1)) {
                    Edge& e = m_h[index(a, b + 1)];
                    if (e.on && g.use != Use::Stadium)
                        m_model.roads.push_back({QPolygonF{e.a, e.b}, RoadKind::Path, {}});
                    e.on = false;
                }
            }
    }
}

} // namespace karvelo::citymap::plan
