// The blocks and their buildings, trees and grounds, dressed by the use of their cells.

#include "citymap/cityplan.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace karvelo::citymap::plan {

// Turns the shown cells into grounds, buildings, marks, symbols and labels, appended to m_model.
// dressCells goes through the cells row by row, asks sideInset how far the block stays back from
// the four sides, and from there works in fractions u and v of the quad, 0 to 1. Groups it meets
// are queued and given to dressGroup once the grounds are down; clearDiagonals runs after that, on
// the finished lists. Sizes and choices come from the shared m_rng, so adding, dropping or moving
// one draw changes the draws after it.
double Builder::sideInset(int i, int j, int side) const {
    // side: 0 top, 1 right, 2 bottom, 3 left
    const Edge* e = nullptr;
    RoadKind kind = RoadKind::Street;
    int ni = i, nj = j;
    // m_h holds the edges along the rows and m_v those along the columns, each under the crossing
    // at its left or top end. The right and bottom sides of a cell are therefore found one
    // crossing further on.
    switch (side) {
    case 0:
        e = &m_h[index(i, j)];
        kind = rowKind(j);
        nj = j - 1;
        break;
    case 1:
        e = &m_v[index(i + 1, j)];
        kind = columnKind(i + 1);
        ni = i + 1;
        break;
    case 2:
        e = &m_h[index(i, j + 1)];
        kind = rowKind(j + 1);
        nj = j + 1;
        break;
    default:
        e = &m_v[index(i, j)];
        kind = columnKind(i);
        ni = i - 1;
        break;
    }
    // Beside a road the block keeps half the road's width and 2.5 more: 3.5 + 2.5 = 6 for a
    // street, 8 + 2.5 = 10.5 for a boulevard.
    if (e->on)
        return halfWidth(kind) + 2.5;
    const Cell& me = m_cells[size_t(j) * (m_nx - 1) + i];
    // The neighbour can lie beyond the lattice, so this comes before m_cells is read. Without the
    // test for group >= 0, two plain blocks, both -1, would pass for one group. Within a group the
    // inset is 0, so that the grounds of its cells meet without a seam.
    if (inside(ni, nj)) {
        const Cell& other = m_cells[size_t(nj) * (m_nx - 1) + ni];
        if (me.group >= 0 && other.group == me.group)
            return 0;
    }
    return 1.5;
}

Builder::Density Builder::densityAt(QPointF p) const {
    const double fromCentre = QLineF(p, m_model.centre).length();
    // Tested first, so the old town wins wherever the suburb line below would also apply.
    if (fromCentre < 850)
        return Density::OldTown;
    // y grows southwards, so this is the northern edge, a wave that swings between y = 290 and y =
    // 550.
    if (p.y() < 420 + 130 * std::sin(p.x() / 700 + m_phase[3]) || fromCentre > 3900)
        return Density::Suburb;
    return Density::Town;
}

// Detached houses in gardens.
void Builder::villas(const Quad& q, double u0, double v0, double u1, double v1) {
    const double w = q.width(), h = q.height();
    const int across = (u1 - u0) * w > 60 ? 3 : 2, down = 2;
    for (int b = 0; b < down; ++b)
        for (int a = 0; a < across; ++a) {
            // The middle of plot a, moved by up to 3 units; dividing by w turns units into a
            // fraction of the quad. With u0 = 0, u1 = 1 and two plots the middles are 0.25 and
            // 0.75 before the shift.
            const double cu = u0 + (u1 - u0) * (a + 0.5) / across + m_rng.range(-3, 3) / w;
            const double cv = v0 + (v1 - v0) * (b + 0.5) / down + m_rng.range(-3, 3) / h;
            if (m_rng.chance(0.15)) {
                addTree(q.at(cu, cv));
                continue;
            }
            // Half sizes, so a house measures 10 to 16 units by 9 to 14.
            const double hw = m_rng.range(5, 8) / w, hh = m_rng.range(4.5, 7) / h;
            addBuilding(q.part(cu - hw, cv - hh, cu + hw, cv + hh), BuildingKind::House);
            // The count is drawn once, as the loop starts. Trees go at least 0.12 above or below
            // the house's middle, which clears its half height in a cell of usual size, and the
            // clamps keep them 0.03 inside the plot's edges.
            for (int t = m_rng.below(3); t > 0; --t)
                addTree(q.at(std::clamp(cu + m_rng.range(-0.16, 0.16), u0 + 0.03, u1 - 0.03),
                             std::clamp(cv + (m_rng.chance(0.5) ? 1 : -1) * m_rng.range(0.12, 0.2), v0 + 0.03,
                                        v1 - 0.03)));
        }
}

// Rows of houses around the edge of a block, with a courtyard inside.
void Builder::houses(const Quad& q, double u0, double v0, double u1, double v1, Density density) {
    if (density == Density::Suburb) {
        villas(q, u0, v0, u1, v1);
        return;
    }
    const double w = q.width(), h = q.height();
    const double depth = density == Density::OldTown ? m_rng.range(17, 24) : m_rng.range(13, 19);
    const double du = depth / w, dv = depth / h;
    const double gapU = 1.2 / w, gapV = 1.2 / h;
    // Two rows of houses and 8 units between them must fit both ways, else one building fills the
    // block. At depth 15 that takes 2 * 15 + 8 = 38 units. The side rows below rely on this to
    // have a positive length.
    if ((u1 - u0) * w < 2 * depth + 8 || (v1 - v0) * h < 2 * depth + 8) {
        addBuilding(q.part(u0, v0, u1, v1), BuildingKind::House);
        return;
    }
    // Cuts the stretch from..to into plots of 11 to 26 units and calls lay with the start, the end
    // and a depth factor of each. scale is the quad's size along the row, w or h, and turns units
    // into fractions.
    const auto row = [&](double from, double to, double scale,
                         const std::function<void(double, double, double)>& lay) {
        double at = from;
        while (at < to - 1e-9) {
            double next = at + m_rng.range(11, 26) / scale;
            // A rest under 9 units is too short for a house and joins the last plot: if 7 units
            // would remain after a plot of 20, that plot becomes 27 long.
            if (to - next < 9 / scale)
                next = to;
            // About one plot in ten stays empty. The last plot of a row has no gap after it.
            // Comparing scale with w tells which way the row runs; should w equal h, both gaps are
            // the same anyway.
            if (m_rng.chance(0.9))
                lay(at, std::min(next, to) - (next < to ? (scale == w ? gapU : gapV) : 0),
                    m_rng.range(0.75, 1.0));
            at = next;
        }
    };
    // The top and bottom rows run the full width and so own the corners. The factor f shortens a
    // house on the courtyard side only, which keeps the fronts in line along the street.
    row(u0, u1, w, [&](double a, double b, double f) {
        addBuilding(q.part(a, v0, b, v0 + dv * f), BuildingKind::House);
    });
    row(u0, u1, w, [&](double a, double b, double f) {
        addBuilding(q.part(a, v1 - dv * f, b, v1), BuildingKind::House);
    });
    // The side rows start a full depth and a gap below the top row and end as far above the bottom
    // one, so they don't run into the corner houses.
    row(v0 + dv + gapV, v1 - dv - gapV, h, [&](double a, double b, double f) {
        addBuilding(q.part(u0, a, u0 + du * f, b), BuildingKind::House);
    });
    row(v0 + dv + gapV, v1 - dv - gapV, h, [&](double a, double b, double f) {
        addBuilding(q.part(u1 - du * f, a, u1, b), BuildingKind::House);
    });
    const double iu0 = u0 + du + gapU * 3, iu1 = u1 - du - gapU * 3;
    const double iv0 = v0 + dv + gapV * 3, iv1 = v1 - dv - gapV * 3;
    // More than 14 units each way leaves room for the house below, whose corner is drawn at least
    // 10 units before the courtyard's far edges; the std::min calls cut it off at those edges.
    if ((iu1 - iu0) * w > 14 && (iv1 - iv0) * h > 14) {
        if (m_rng.chance(0.25)) {
            const double cu = m_rng.range(iu0, iu1 - 10 / w), cv = m_rng.range(iv0, iv1 - 10 / h);
            addBuilding(q.part(cu, cv, std::min(iu1, cu + m_rng.range(9, 16) / w),
                               std::min(iv1, cv + m_rng.range(9, 16) / h)),
                        BuildingKind::House);
        } else {
            for (int t = m_rng.below(4); t > 0; --t)
                addTree(q.at(m_rng.range(iu0, iu1), m_rng.range(iv0, iv1)));
        }
    }
}

// Places count trees without checking them against buildings or each other. The rectangle must be
// more than 0.08 wide and high, as 0.04 is left free on each side.
void Builder::scatterTrees(const Quad& q, double u0, double v0, double u1, double v1, int count) {
    for (int t = 0; t < count; ++t)
        addTree(q.at(m_rng.range(u0 + 0.04, u1 - 0.04), m_rng.range(v0 + 0.04, v1 - 0.04)));
}

void Builder::dressCells() {
    std::vector<bool> groupDone(m_groups.size(), false);
    std::vector<std::pair<int, int>> groupOrder;
    for (int j = 0; j + 1 < m_ny; ++j)
        for (int i = 0; i + 1 < m_nx; ++i) {
            Cell& c = cell(i, j);
            if (!c.shown)
                continue;
            const Quad& q = c.quad;
            const double w = q.width(), h = q.height();
            // sideInset gives units, the quad wants fractions. A cell 90 wide with streets on both
            // sides runs from 6 / 90 = 0.067 to 0.933.
            const double u0 = sideInset(i, j, 3) / w, u1 = 1 - sideInset(i, j, 1) / w;
            const double v0 = sideInset(i, j, 0) / h, v1 = 1 - sideInset(i, j, 2) / h;
            const QPolygonF block = q.part(u0, v0, u1, v1);
            const QPointF mid = q.at((u0 + u1) / 2, (v0 + v1) / 2);
            const QString& district = districtName(c.district);
            switch (c.use) {
            case Use::None:
                break;
            case Use::Block: {
                const Density density = densityAt(q.centre());
                addArea(block, density == Density::Suburb ? Ground::Garden : Ground::Block);
                houses(q, u0, v0, u1, v1, density);
                break;
            }
            // Only the ground here: the trees have to avoid a pond that may span several cells, so
            // dressGroup plants them.
            case Use::Park:
                addArea(block, Ground::Park);
                break;
            case Use::Grove:
                addArea(block, Ground::Grove);
                scatterTrees(q, u0, v0, u1, v1, 26);
                break;
            case Use::Cemetery:
                addArea(block, Ground::Cemetery);
                // Graves stand 6 units apart in rows 7 apart, and about one place in five is left
                // empty.
                for (double v = v0 + 0.08; v < v1 - 0.06; v += 7 / h)
                    for (double u = u0 + 0.08; u < u1 - 0.06; u += 6 / w)
                        if (m_rng.chance(0.8))
                            m_model.marks.push_back({q.at(u, v), 1.1, MarkKind::Grave});
                scatterTrees(q, u0, v0, u1, v1, 5);
                break;
            case Use::Stadium:
                addArea(block, Ground::Sports);
                break;
            case Use::Square:
                addArea(block, Ground::Paved);
                // Eight trees in a ring around the monument, 45 degrees apart. The fixed radius
                // 3.2 keeps addTree from drawing one.
                for (int t = 0; t < 8; ++t) {
                    const double a = 2 * kPi * t / 8;
                    addTree(q.at(0.5 + 0.34 * std::cos(a), 0.5 + 0.34 * std::sin(a)), 3.2);
                }
                m_model.marks.push_back({mid, 3.5, MarkKind::Monument});
                break;
            case Use::Mosque: {
                addArea(block, Ground::Courtyard);
                // The side of the square building is 44% of the block's shorter side, which leaves
                // room for the minaret and the label.
                const double s = std::min(w * (u1 - u0), h * (v1 - v0)) * 0.44;
                // d1 and d2 are half a side long and follow the quad's top and left edges, so the
                // building turns with a slanted block. mid + d1 - d2 is its top-right corner, and
                // 1.25 times that offset puts the minaret just outside it.
                const QPointF d1 = (q.c[1] - q.c[0]) / QLineF(q.c[0], q.c[1]).length() * (s / 2);
                const QPointF d2 = (q.c[3] - q.c[0]) / QLineF(q.c[0], q.c[3]).length() * (s / 2);
                addBuilding(QPolygonF{mid - d1 - d2, mid + d1 - d2, mid + d1 + d2, mid - d1 + d2},
                            BuildingKind::Mosque, 0);
                m_model.marks.push_back({mid + d1 * 1.25 - d2 * 1.25, 2.2, MarkKind::Minaret});
                scatterTrees(q, u0, v1 - 0.18, u1, v1, 3);
                m_model.symbols.push_back({mid, SymbolKind::Mosque});
                addLabel(m_names.mosque(district), mid + QPointF(0, s / 2 + 7), 0, LabelStyle::Poi);
                break;
            }
            case Use::School: {
                addArea(block, Ground::Schoolyard);
                // The two wings meet at v0 + 0.30 and form an L; the pitch starts to the right of
                // the one and below the other.
                addBuilding(q.part(u0 + 0.06, v0 + 0.06, u1 - 0.06, v0 + 0.30), BuildingKind::School, 0);
                addBuilding(q.part(u0 + 0.06, v0 + 0.30, u0 + 0.26, v1 - 0.28), BuildingKind::School, 0);
                addArea(q.part(u0 + 0.40, v0 + 0.42, u1 - 0.08, v1 - 0.08), Ground::Pitch);
                m_model.symbols.push_back({q.at(0.62, 0.55), SymbolKind::School});
                addLabel(m_names.school(district), q.at(0.5, 0.5) + QPointF(0, 14), 0, LabelStyle::Poi);
                break;
            }
            case Use::Hospital: {
                addArea(block, Ground::HospitalYard);
                // An upright and a level part overlap in the middle and make a cross.
                addBuilding(q.part(0.30, v0 + 0.08, 0.70, v1 - 0.10), BuildingKind::Hospital, 0);
                addBuilding(q.part(u0 + 0.10, 0.35, u1 - 0.10, 0.62), BuildingKind::Hospital, 0);
                m_model.symbols.push_back({q.at(0.5, 0.48), SymbolKind::Hospital});
                addLabel(m_names.hospital(district), q.at(0.5, 0.48) + QPointF(0, 14), 0, LabelStyle::Poi);
                break;
            }
            case Use::Bazaar: {
                addArea(block, Ground::Paved);
                addBuilding(q.part(u0 + 0.05, v0 + 0.18, u1 - 0.05, v1 - 0.18), BuildingKind::Bazaar, 0);
                // Two lines of domes along the hall. With u0 = 0.067 and u1 = 0.933 the columns
                // fall at 0.207, 0.367, 0.527, 0.687 and 0.847, ten domes in all.
                for (double u = u0 + 0.14; u < u1 - 0.08; u += 0.16)
                    for (double v : {0.38, 0.62})
                        m_model.marks.push_back({q.at(u, v), 4.0, MarkKind::Dome});
                m_model.symbols.push_back({q.at(0.5, 0.5), SymbolKind::Bazaar});
                addLabel(m_names.bazaar(), q.at(0.5, 0.5) + QPointF(0, 14), 0, LabelStyle::Poi);
                break;
            }
            case Use::Civic: {
                addArea(block, Ground::Block);
                // No density is passed, so the houses follow the town pattern wherever the cell
                // lies.
                houses(q, u0, v0, u1, v1);
                // A bath house, a post office, a library and the like: a name with a dot.
                const QString name = m_rng.chance(0.3) ? m_names.bath() : m_names.office(district);
                m_model.symbols.push_back({q.at(0.5, 0.45), SymbolKind::Library});
                addLabel(name, q.at(0.5, 0.45) + QPointF(0, 13), 0, LabelStyle::Poi);
                break;
            }
            }
            // Queues a group once, at the first of its cells the row-by-row walk reaches. That is
            // its top-left cell, whose district then names the whole group.
            if (c.group >= 0 && !groupDone[c.group]) {
                groupDone[c.group] = true;
                groupOrder.push_back({c.group, c.district});
            }
        }
    // What spans several cells goes over the ground of all of them.
    for (const auto& [group, district] : groupOrder)
        dressGroup(group, districtName(district));
}

// The diagonals were cut through the blocks later: whatever stood in their way is gone.
void Builder::clearDiagonals() {
    // 5.5 + 3 = 8.5 units on either side of a diagonal's middle line.
    const double clear = halfWidth(RoadKind::Avenue) + 3;
    std::erase_if(m_model.buildings, [&](const Building& b) {
        // A cheap way out for the many buildings far off. It holds as long as no building reaches
        // more than 60 - 8.5 = 51.5 units from the middle of its box.
        if (diagonalDistance(b.shape.boundingRect().center()) > 60)
            return false;
        // Corners alone would miss a diagonal that crosses a long wall between them, so the middle
        // of each side is tested too, and the centre last. The modulo joins the last corner to the
        // first.
        for (int k = 0; k < b.shape.size(); ++k)
            if (diagonalDistance(b.shape[k]) < clear ||
                diagonalDistance((b.shape[k] + b.shape[(k + 1) % b.shape.size()]) / 2) < clear)
                return true;
        return diagonalDistance(b.shape.boundingRect().center()) < clear;
    });
    // Only trees need this among the marks: claim() keeps the cells of groups, where the graves,
    // domes and monuments stand, 72 units from the diagonals.
    std::erase_if(m_model.marks, [&](const Mark& m) {
        return m.kind == MarkKind::Tree && diagonalDistance(m.at) < clear + m.radius;
    });
}

void Builder::dressGroup(int g, const QString& district) {
    const auto& gr = m_groups[g];
    const QPointF centre = groupCentre(g);
    switch (gr.use) {
    case Use::Park: {
        QPolygonF pond;
        // Of the sizes assignUses claims, 2 x 2 and 3 x 2 get a pond; 1 x 1 and 2 x 1 get a
        // winding path instead.
        if (gr.w * gr.h >= 4) {
            pond = ellipse(centre + QPointF(-kDx * 0.35, 0), kDx * 0.42, kDy * 0.28, 0.3);
            addArea(pond, Ground::Pond);
        } else {
            const Cell& tl = m_cells[size_t(gr.j) * (m_nx - 1) + gr.i];
            const Cell& br = m_cells[size_t(gr.j + gr.h - 1) * (m_nx - 1) + gr.i + gr.w - 1];
            QPolygonF path;
            const QPointF a = (tl.quad.c[0] + tl.quad.c[3]) / 2, b = (br.quad.c[1] + br.quad.c[2]) / 2;
            // Nine points from the middle of the left side to the middle of the right one. The
            // sine makes one full wave, 14 units south at t = 0.25 and 14 north at 0.75, and is
            // zero at both ends.
            for (int k = 0; k <= 8; ++k) {
                const double t = k / 8.0;
                path.append(a + (b - a) * t + QPointF(0, 14 * std::sin(t * kPi * 2)));
            }
            m_model.roads.push_back({path, RoadKind::Path, {}});
        }
        // Trees keep clear of the pond and of the name in the middle.
        for (int b = gr.j; b < gr.j + gr.h; ++b)
            for (int a = gr.i; a < gr.i + gr.w; ++a) {
                const Quad& q = m_cells[size_t(b) * (m_nx - 1) + a].quad;
                for (int t = 8 + m_rng.below(6); t > 0; --t) {
                    const QPointF p = q.at(m_rng.range(0.1, 0.9), m_rng.range(0.1, 0.9));
                    const QPointF d = p - centre;
                    // An empty pond contains no point, so small parks pass the first test. A point
                    // that fails is not drawn again, which leaves the cells around the middle with
                    // fewer trees.
                    if (!pond.containsPoint(p, Qt::OddEvenFill) &&
                        (std::abs(d.x()) > 38 || std::abs(d.y()) > 16))
                        addTree(p);
                }
            }
        m_model.symbols.push_back({centre + QPointF(0, -8), SymbolKind::Park});
        addLabel(m_names.park(district), centre + QPointF(0, 8), 0, LabelStyle::Poi);
        break;
    }
    case Use::Grove:
        m_model.symbols.push_back({centre + QPointF(0, -8), SymbolKind::Park});
        addLabel(m_names.grove(), centre + QPointF(0, 8), 0, LabelStyle::Poi);
        break;
    case Use::Cemetery:
        addLabel(m_names.cemetery(), centre, 0, LabelStyle::Poi);
        break;
    case Use::Stadium:
        // The track must be added before the pitch that lies within it. Across two cells it
        // measures about 140 by 62 units.
        addArea(ellipse(centre, kDx * 0.78, kDy * 0.36), Ground::Track);
        addArea(ellipse(centre, kDx * 0.6, kDy * 0.22), Ground::Pitch);
        addLabel(m_names.stadium(), centre, 0, LabelStyle::Poi);
        break;
    case Use::Square:
        addLabel(g == m_mainSquare ? QStringLiteral("CUMHURİYET MEYDANI") : m_names.square(),
                 centre + QPointF(0, 13), 0, LabelStyle::Poi);
        m_model.symbols.push_back({centre, SymbolKind::Monument});
        break;
    // The other uses take a single cell and were finished in dressCells.
    default:
        break;
    }
}

} // namespace karvelo::citymap::plan
