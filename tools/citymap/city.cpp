#include "citymap/model.h"

#include "citymap/names.h"
#include "citymap/rng.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <tuple>

namespace karvelo::citymap {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDx = 90; // street spacing east-west
constexpr double kDy = 86; // street spacing north-south
constexpr int kI0 = -2;    // the lattice reaches two streets beyond the sheets
constexpr int kJ0 = -2;
constexpr double kQuay = 22;        // a waterfront road's distance from the water's edge
constexpr double kDry = kQuay + 14; // lattice crossings nearer the water are left out
constexpr double kRiverTop = -320;
constexpr double kRiverStep = 10;

double halfWidth(RoadKind kind) {
    switch (kind) {
    case RoadKind::Path:
        return 1.0;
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

// Corners in the order top-left, top-right, bottom-right, bottom-left.
struct Quad {
    QPointF c[4];
    QPointF at(double u, double v) const {
        const QPointF top = c[0] + (c[1] - c[0]) * u;
        const QPointF bottom = c[3] + (c[2] - c[3]) * u;
        return top + (bottom - top) * v;
    }
    QPolygonF part(double u0, double v0, double u1, double v1) const {
        return QPolygonF{at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
    }
    double width() const { return (QLineF(c[0], c[1]).length() + QLineF(c[3], c[2]).length()) / 2; }
    double height() const { return (QLineF(c[0], c[3]).length() + QLineF(c[1], c[2]).length()) / 2; }
    QPointF centre() const { return at(0.5, 0.5); }
};

QPolygonF ellipse(QPointF centre, double rx, double ry, double rotation = 0, int points = 40) {
    QPolygonF out;
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    for (int k = 0; k < points; ++k) {
        const double a = 2 * kPi * k / points;
        const double x = rx * std::cos(a), y = ry * std::sin(a);
        out.append(centre + QPointF(x * cr - y * sr, x * sr + y * cr));
    }
    return out;
}

// Squared, so that the many comparisons need no square root.
double segmentDistance2(QPointF p, QPointF a, QPointF b) {
    const double abx = b.x() - a.x(), aby = b.y() - a.y();
    const double apx = p.x() - a.x(), apy = p.y() - a.y();
    const double len2 = abx * abx + aby * aby;
    double t = len2 > 0 ? (apx * abx + apy * aby) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dx = apx - abx * t, dy = apy - aby * t;
    return dx * dx + dy * dy;
}

// Keeps text upright: the angle lies in [-90, 90).
double uprightAngle(QPointF from, QPointF to) {
    double a = std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / kPi;
    while (a >= 90 - 1e-6)
        a -= 180;
    while (a < -90 - 1e-6)
        a += 180;
    return a;
}

int sheetAt(QPointF p) {
    if (p.x() < 0 || p.y() < 0 || p.x() >= kWorldWidth || p.y() >= kWorldHeight)
        return 0;
    const int column = kFirstColumn + static_cast<int>(p.x() / kSheetWidth);
    const int row = kFirstRow + static_cast<int>(p.y() / kSheetHeight);
    return row * 100 + column;
}

QRectF sheetCell(int sheet) {
    const int row = sheet / 100, column = sheet % 100;
    return {(column - kFirstColumn) * kSheetWidth, (row - kFirstRow) * kSheetHeight, kSheetWidth,
            kSheetHeight};
}

struct Anchor {
    QPointF at;
    double angle;
};

enum class Use {
    None,
    Block,
    Park,
    Grove,
    Cemetery,
    Stadium,
    Square,
    Mosque,
    School,
    Hospital,
    Bazaar,
    Civic
};

struct Cell {
    Quad quad;
    bool dry = false;   // every corner well away from the water
    bool shown = false; // the block is drawn (water may cover a part of it)
    Use use = Use::None;
    int group = -1;
    int district = 0;
};

struct Edge {
    bool on = false;
    QPointF a, b;
};

struct Run {
    QPolygonF line;
    RoadKind kind = RoadKind::Street;
    std::vector<Anchor> anchors;
    int avenue = -1; // which avenue it belongs to, or -1 for a street of its own
    bool deadEnd = false;
};

class Builder {
public:
    explicit Builder(quint32 seed) : m_rng(seed), m_names(m_rng) {
        for (double& p : m_phase)
            p = m_rng.range(0, 2 * kPi);
        m_model.seed = seed;
    }

    CityModel build() {
        traceRiver();
        layLattice();
        placeDistricts();
        layCells();
        layDiagonals();
        assignUses();
        openGroups();
        traceRuns();
        nameRuns();
        layWaterfront();
        dressCells();
        clearDiagonals();
        layWater();
        placeRoundabouts();
        placeFountains();
        labelDistricts();
        labelWater();
        finishRoads();
        return std::move(m_model);
    }

private:
    // --- water -------------------------------------------------------------------------------

    double coastY(double x) const {
        const double peninsula =
            250 * std::exp(-std::pow((x - (1200 + 300 * std::sin(m_phase[7]))) / 430, 2));
        const double bay = 430 * std::exp(-std::pow((x - bayX()) / 650, 2));
        return kWorldHeight - 290 + 70 * std::sin(x / 820 + m_phase[0]) +
               35 * std::sin(x / 310 + m_phase[1]) + peninsula - bay;
    }
    double bayX() const { return 5600 + 250 * std::sin(m_phase[6]); }
    double riverX(double y) const {
        return 3150 + 220 * std::sin(y / 560 + m_phase[2]) + 85 * std::sin(y / 230 + m_phase[3]) +
               0.12 * (y - 1500);
    }
    double riverHalf(double y) const { return 27 + 11 * std::clamp(y / kWorldHeight, 0.0, 1.0); }

    void traceRiver() {
        for (double y = kRiverTop;; y += kRiverStep) {
            const double x = riverX(y);
            m_river.append(QPointF(x, y));
            if (y > coastY(x) + 260)
                break;
        }
    }

    double riverMargin(QPointF p) const {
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
    double coastMargin(QPointF p) const { return coastY(p.x()) - p.y(); }
    double margin(QPointF p) const { return std::min(riverMargin(p), coastMargin(p)); }

    // --- lattice -----------------------------------------------------------------------------

    int index(int i, int j) const { return j * m_nx + i; }
    static int mod(int a, int n) { return ((a % n) + n) % n; }
    bool avenueRow(int j) const { return mod(j + kJ0, 6) == 3; }
    bool avenueColumn(int i) const { return m_avenueColumn[i]; }
    RoadKind rowKind(int j) const {
        return avenueRow(j) ? (j + kJ0 == 15 ? RoadKind::Boulevard : RoadKind::Avenue) : RoadKind::Street;
    }
    RoadKind columnKind(int i) const {
        return avenueColumn(i) ? (i == m_boulevardColumn ? RoadKind::Boulevard : RoadKind::Avenue)
                               : RoadKind::Street;
    }

    void layLattice() {
        m_nx = static_cast<int>(kWorldWidth / kDx) + 6;
        m_ny = static_cast<int>(kWorldHeight / kDy) + 6;
        m_avenueColumn.assign(m_nx, false);
        double bestBoulevard = 1e9;
        for (int i = 0; i < m_nx; ++i) {
            if (mod(i + kI0, 8) != 4)
                continue;
            const double x = (i + kI0) * kDx;
            double nearest = 1e9;
            for (const QPointF& r : m_river)
                if (r.y() < kWorldHeight)
                    nearest = std::min(nearest, std::abs(r.x() - x));
            m_avenueColumn[i] = nearest > 220;
            if (m_avenueColumn[i] && std::abs(x - 4700) < bestBoulevard) {
                bestBoulevard = std::abs(x - 4700);
                m_boulevardColumn = i;
            }
        }
        const QPointF mouth(riverX(coastY(3150)), coastY(3150));
        const double centreY = mouth.y() - 520;
        m_model.centre = QPointF(riverX(centreY) - 330, centreY);

        m_pos.resize(size_t(m_nx) * m_ny);
        m_dry.resize(m_pos.size());
        m_present.resize(m_pos.size());
        for (int j = 0; j < m_ny; ++j) {
            for (int i = 0; i < m_nx; ++i) {
                const QPointF base((i + kI0) * kDx, (j + kJ0) * kDy);
                const double wx = 40 * std::sin(base.y() / 1000 + m_phase[4]) +
                                  20 * std::sin((base.x() + base.y()) / 950 + m_phase[5]);
                const double wy = 34 * std::sin(base.x() / 900 + m_phase[6]) +
                                  16 * std::sin((base.x() - base.y()) / 800 + m_phase[0] + 1);
                const double old = QLineF(base, m_model.centre).length() < 1100 ? 11 : 5;
                double jx = m_rng.range(-old, old), jy = m_rng.range(-old, old);
                if (avenueColumn(i))
                    jx = 0;
                if (avenueRow(j))
                    jy = 0;
                const QPointF p = base + QPointF(wx + jx, wy + jy);
                const int k = index(i, j);
                m_pos[k] = p;
                m_dry[k] = margin(p) > kDry;
                m_present[k] = m_dry[k] || (avenueRow(j) && coastMargin(p) > kDry);
            }
        }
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

    Edge makeEdge(int from, int to, bool major) {
        Edge e;
        const QPointF a = m_pos[from], b = m_pos[to];
        if (m_present[from] && m_present[to] && (major || (m_dry[from] && m_dry[to]))) {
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
        while (margin(land + (wet - land) * reach) > kQuay && reach < 2)
            reach += 0.25;
        if (margin(land + (wet - land) * reach) > kQuay)
            return e;
        double lo = 0, hi = reach;
        for (int step = 0; step < 24; ++step) {
            const double mid = (lo + hi) / 2;
            (margin(land + (wet - land) * mid) > kQuay ? lo : hi) = mid;
        }
        const QPointF end = land + (wet - land) * lo;
        if (QLineF(land, end).length() < 6)
            return e;
        e = m_dry[from] ? Edge{true, a, end} : Edge{true, end, b};
        return e;
    }

    // --- districts ---------------------------------------------------------------------------

    void placeDistricts() {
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

    int districtOf(QPointF p) const {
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
    const QString& districtName(int k) const { return m_districts[k].second; }

    // --- cells -------------------------------------------------------------------------------

    Cell& cell(int i, int j) { return m_cells[size_t(j) * (m_nx - 1) + i]; }
    bool inside(int i, int j) const { return i >= 0 && j >= 0 && i < m_nx - 1 && j < m_ny - 1; }

    void layCells() {
        m_cells.resize(size_t(m_nx - 1) * (m_ny - 1));
        for (int j = 0; j + 1 < m_ny; ++j)
            for (int i = 0; i + 1 < m_nx; ++i) {
                Cell& c = cell(i, j);
                c.quad = Quad{{m_pos[index(i, j)], m_pos[index(i + 1, j)], m_pos[index(i + 1, j + 1)],
                               m_pos[index(i, j + 1)]}};
                c.dry = m_dry[index(i, j)] && m_dry[index(i + 1, j)] && m_dry[index(i + 1, j + 1)] &&
                        m_dry[index(i, j + 1)];
                c.shown = margin(c.quad.centre()) > 4;
                c.use = c.shown ? Use::Block : Use::None;
                c.district = districtOf(c.quad.centre());
            }
    }

    bool inWorld(QPointF p, double inset = 0) const {
        return p.x() > inset && p.y() > inset && p.x() < kWorldWidth - inset && p.y() < kWorldHeight - inset;
    }

    // Claims a w x h group of dry, unused cells; gives the group number or -1.
    int claim(int i, int j, int w, int h, Use use) {
        for (int b = j; b < j + h; ++b)
            for (int a = i; a < i + w; ++a)
                if (!inside(a, b) || !cell(a, b).dry || cell(a, b).use != Use::Block ||
                    !inWorld(cell(a, b).quad.centre(), 60) ||
                    diagonalDistance(cell(a, b).quad.centre()) < kDx * 0.8)
                    return -1;
        const int group = m_groupCount++;
        for (int b = j; b < j + h; ++b)
            for (int a = i; a < i + w; ++a) {
                cell(a, b).use = use;
                cell(a, b).group = group;
            }
        m_groups.push_back({i, j, w, h, use});
        return group;
    }

    QPointF groupCentre(int g) const {
        const auto& gr = m_groups[g];
        const Cell& tl = m_cells[size_t(gr.j) * (m_nx - 1) + gr.i];
        const Cell& br = m_cells[size_t(gr.j + gr.h - 1) * (m_nx - 1) + gr.i + gr.w - 1];
        return (tl.quad.c[0] + br.quad.c[2]) / 2;
    }

    std::pair<int, int> cellNear(QPointF p) const {
        return {std::clamp(static_cast<int>(p.x() / kDx) - kI0, 0, m_nx - 2),
                std::clamp(static_cast<int>(p.y() / kDy) - kJ0, 0, m_ny - 2)};
    }

    void claimRandom(Use use, int count, int w, int h, double nearCentre = 0) {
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

    // Two avenues cut across the grid from the centre, one on either bank.
    void layDiagonals() {
        int square = -1;
        {
            auto [i, j] = cellNear(m_model.centre);
            for (int tries = 0; tries < 40 && (square = claim(i, j, 1, 1, Use::Square)) < 0; ++tries)
                std::tie(i, j) = cellNear(m_model.centre + QPointF(-kDx * (tries % 5), kDy * (tries / 5)));
        }
        m_mainSquare = square;
        const QPointF west = square >= 0 ? groupCentre(square) : m_model.centre;
        const double eastY = m_model.centre.y() + 200;
        const QPointF east(riverX(eastY) + 360, eastY);
        const QPointF ends[2][2] = {{west, QPointF(west.x() - 2700, -150)},
                                    {east, QPointF(east.x() + 3100, -150)}};
        for (const auto& [from, to] : ends) {
            const QPointF along = (to - from) / QLineF(from, to).length();
            const QPointF bend = (from + to) / 2 + QPointF(-along.y(), along.x()) * m_rng.range(-220, 220);
            QPolygonF line;
            for (int k = 0; k <= 60; ++k) {
                const double t = k / 60.0;
                const QPointF p = from * (1 - t) * (1 - t) + bend * 2 * t * (1 - t) + to * t * t;
                if (QLineF(p, from).length() < 55)
                    continue;
                if (margin(p) < 120)
                    break;
                line.append(p);
            }
            if (line.size() >= 2) {
                m_diagonals.push_back(line);
                m_diagonalBoxes.push_back(line.boundingRect().adjusted(-100, -100, 100, 100));
            }
        }
    }

    // Exact within 100 m of a diagonal; farther away, some larger number.
    double diagonalDistance(QPointF p) const {
        double best2 = 1e18;
        for (size_t d = 0; d < m_diagonals.size(); ++d) {
            if (!m_diagonalBoxes[d].contains(p))
                continue;
            const QPolygonF& line = m_diagonals[d];
            for (int k = 0; k + 1 < line.size(); ++k) {
                const QPointF a = line[k], b = line[k + 1];
                if (p.x() < std::min(a.x(), b.x()) - 100 || p.x() > std::max(a.x(), b.x()) + 100 ||
                    p.y() < std::min(a.y(), b.y()) - 100 || p.y() > std::max(a.y(), b.y()) + 100)
                    continue;
                best2 = std::min(best2, segmentDistance2(p, a, b));
            }
        }
        return std::min(1e9, std::sqrt(best2));
    }

    void assignUses() {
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
    void openGroups() {
        for (const auto& g : m_groups) {
            for (int b = g.j; b < g.j + g.h; ++b)
                for (int a = g.i; a < g.i + g.w; ++a) {
                    if (a + 1 < g.i + g.w && !avenueColumn(a + 1)) {
                        Edge& e = m_v[index(a + 1, b)];
                        if (e.on && g.use != Use::Stadium)
                            m_model.roads.push_back({QPolygonF{e.a, e.b}, RoadKind::Path, {}});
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

    // --- streets -----------------------------------------------------------------------------

    int degree(int i, int j) const {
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

    void traceLine(bool horizontal, int line) {
        const int count = horizontal ? m_nx - 1 : m_ny - 1;
        const bool major = horizontal ? avenueRow(line) : avenueColumn(line);
        const RoadKind kind = horizontal ? rowKind(line) : columnKind(line);
        const int avenue = major ? m_avenueCount++ : -1;
        Run run;
        int target = 0;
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
            if (!major && !run.line.isEmpty()) {
                const bool crossing = horizontal ? avenueColumn(i) : avenueRow(j);
                if (crossing || static_cast<int>(run.anchors.size()) >= target)
                    flush();
            }
            if (run.line.isEmpty()) {
                run.line.append(e.a);
                target = 2 + m_rng.below(4);
            }
            run.line.append(e.b);
            const bool wet = margin((e.a + e.b) / 2) < kQuay;
            if (!wet)
                run.anchors.push_back({(e.a + e.b) / 2, uprightAngle(e.a, e.b)});
            else
                m_model.bridges.push_back({QPolygonF{e.a, e.b}, kind, {}});
        }
        flush();
    }

    void traceRuns() {
        for (int j = 0; j < m_ny; ++j)
            traceLine(true, j);
        for (int i = 0; i < m_nx; ++i)
            traceLine(false, i);
        // A one-block street that stops short of the next crossing is a cul-de-sac.
        for (Run& r : m_runs) {
            if (r.avenue >= 0 || r.line.size() != 2)
                continue;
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

    // Chooses where a label sits: well inside one sheet, near the middle of the road.
    static std::optional<Anchor> bestAnchor(const std::vector<Anchor>& anchors, double length, double size,
                                            const QRectF* within = nullptr) {
        std::optional<Anchor> best;
        double bestScore = -1e18;
        const double middle = (anchors.size() - 1) / 2.0;
        for (size_t k = 0; k < anchors.size(); ++k) {
            const Anchor& a = anchors[k];
            const int sheet = sheetAt(a.at);
            if (sheet == 0)
                continue;
            const QRectF cellRect = sheetCell(sheet);
            if (within && !within->contains(a.at))
                continue;
            const double rad = a.angle * kPi / 180;
            const double hx = std::abs(std::cos(rad)) * length / 2 + std::abs(std::sin(rad)) * size / 2;
            const double hy = std::abs(std::sin(rad)) * length / 2 + std::abs(std::cos(rad)) * size / 2;
            const double room = std::min({a.at.x() - hx - cellRect.left(), cellRect.right() - a.at.x() - hx,
                                          a.at.y() - hy - cellRect.top(), cellRect.bottom() - a.at.y() - hy});
            const double score = std::min(room - 4, 0.0) * 100 - std::abs(double(k) - middle);
            if (score > bestScore) {
                bestScore = score;
                best = a;
            }
        }
        return best;
    }

    void addLabel(const QString& text, QPointF at, double angle, LabelStyle style) {
        const int sheet = sheetAt(at);
        if (sheet != 0)
            m_model.labels.push_back({text, at, angle, style, sheet});
    }

    void labelAvenue(const QString& name, const std::vector<Anchor>& anchors) {
        const double length = estimatedTextLength(name, LabelStyle::Avenue);
        for (int row = kFirstRow; row <= kLastRow; ++row)
            for (int column = kFirstColumn; column <= kLastColumn; ++column) {
                const QRectF cellRect = sheetCell(row * 100 + column);
                const auto a = bestAnchor(anchors, length, labelFontSize(LabelStyle::Avenue), &cellRect);
                if (a)
                    addLabel(name, a->at, a->angle, LabelStyle::Avenue);
            }
    }

    void nameRuns() {
        // Names go out in a shuffled order so that the special ones land all over the city.
        std::vector<int> order(m_runs.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(k);
        for (size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1], order[m_rng.below(static_cast<int>(k))]);

        std::vector<QString> avenueNames(m_avenueCount);
        std::vector<std::vector<Anchor>> avenueAnchors(m_avenueCount);
        static const QString letters = QStringLiteral("ABCÇDEFGHIİJKLMNOÖPRSŞTUÜVYZ");
        int streets = 0;
        for (int k : order) {
            Run& r = m_runs[k];
            if (r.avenue >= 0) {
                if (avenueNames[r.avenue].isEmpty())
                    avenueNames[r.avenue] =
                        r.kind == RoadKind::Boulevard ? m_names.boulevard() : m_names.avenue();
                auto& all = avenueAnchors[r.avenue];
                all.insert(all.end(), r.anchors.begin(), r.anchors.end());
                continue;
            }
            if (r.anchors.empty())
                continue;
            QString name;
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
            for (int k = 2; k + 2 < line.size(); ++k)
                anchors.push_back({line[k], uprightAngle(line[k - 1], line[k + 1])});
            labelAvenue(m_names.avenue(), anchors);
            m_model.roads.push_back({line, RoadKind::Avenue, {}});
        }
        for (Run& r : m_runs)
            m_model.roads.push_back({r.line, r.kind, {}});
    }

    // --- waterfront --------------------------------------------------------------------------

    QPolygonF offsetRiver(double side, double extra) const {
        QPolygonF out;
        for (int k = 0; k < m_river.size(); ++k) {
            const QPointF prev = m_river[std::max(0, k - 1)];
            const QPointF next = m_river[std::min(int(m_river.size()) - 1, k + 1)];
            QPointF n(next.y() - prev.y(), prev.x() - next.x());
            n /= std::hypot(n.x(), n.y());
            out.append(m_river[k] + n * side * (riverHalf(m_river[k].y()) + extra));
        }
        return out;
    }

    void addWaterfrontRoad(const QPolygonF& line, const QString& name) {
        // Stops where the road meets the coast road, and labels each sheet it passes.
        QPolygonF road;
        std::vector<Anchor> anchors;
        double walked = 0;
        for (int k = 0; k < line.size(); ++k) {
            if (k > 0)
                walked += QLineF(line[k - 1], line[k]).length();
            road.append(line[k]);
            if (k > 2 && std::fmod(walked, 30) < QLineF(line[k - 1], line[k]).length() &&
                k + 3 < line.size() && margin(line[k]) > kQuay - 6)
                anchors.push_back({line[k], uprightAngle(line[k - 3], line[k + 3])});
        }
        if (road.size() < 2)
            return;
        m_model.roads.push_back({road, RoadKind::Quay, {}});
        labelAvenue(name, anchors);
    }

    void layWaterfront() {
        for (int side : {-1, 1}) {
            const QPolygonF full = offsetRiver(side, kQuay);
            QPolygonF line;
            for (const QPointF& p : full) {
                if (coastMargin(p) < kQuay)
                    break;
                line.append(p);
            }
            addWaterfrontRoad(line, side < 0 ? QStringLiteral("IRMAKBOYU CADDESİ")
                                             : QStringLiteral("RIHTIM CADDESİ"));
        }
        QPolygonF coast;
        QPolygonF overRiver;
        for (double x = -200; x <= kWorldWidth + 200; x += 12) {
            const QPointF p(x, coastY(x) - kQuay);
            coast.append(p);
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
        for (const Road& b : m_model.bridges)
            if (b.kind != RoadKind::Quay)
                m_bridgeSpots.push_back((b.line.first() + b.line.last()) / 2);
    }

    // --- blocks and buildings ----------------------------------------------------------------

    double sideInset(int i, int j, int side) const {
        // side: 0 top, 1 right, 2 bottom, 3 left
        const Edge* e = nullptr;
        RoadKind kind = RoadKind::Street;
        int ni = i, nj = j;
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
        if (e->on)
            return halfWidth(kind) + 2.5;
        const Cell& me = m_cells[size_t(j) * (m_nx - 1) + i];
        if (inside(ni, nj)) {
            const Cell& other = m_cells[size_t(nj) * (m_nx - 1) + ni];
            if (me.group >= 0 && other.group == me.group)
                return 0;
        }
        return 1.5;
    }

    void addArea(QPolygonF shape, Ground ground) { m_model.areas.push_back({std::move(shape), ground, {}}); }
    void addBuilding(QPolygonF shape, BuildingKind kind, int tone = -1) {
        m_model.buildings.push_back({std::move(shape), kind, tone < 0 ? m_rng.below(4) : tone, {}});
    }
    void addTree(QPointF at, double radius = -1) {
        m_model.marks.push_back({at, radius < 0 ? m_rng.range(2.6, 4.2) : radius, MarkKind::Tree});
    }

    // Rows of houses around the edge of a block, with a courtyard inside.
    enum class Density { Suburb, Town, OldTown };

    Density densityAt(QPointF p) const {
        const double fromCentre = QLineF(p, m_model.centre).length();
        if (fromCentre < 850)
            return Density::OldTown;
        if (p.y() < 420 + 130 * std::sin(p.x() / 700 + m_phase[3]) || fromCentre > 3900)
            return Density::Suburb;
        return Density::Town;
    }

    // Detached houses in gardens.
    void villas(const Quad& q, double u0, double v0, double u1, double v1) {
        const double w = q.width(), h = q.height();
        const int across = (u1 - u0) * w > 60 ? 3 : 2, down = 2;
        for (int b = 0; b < down; ++b)
            for (int a = 0; a < across; ++a) {
                const double cu = u0 + (u1 - u0) * (a + 0.5) / across + m_rng.range(-3, 3) / w;
                const double cv = v0 + (v1 - v0) * (b + 0.5) / down + m_rng.range(-3, 3) / h;
                if (m_rng.chance(0.15)) {
                    addTree(q.at(cu, cv));
                    continue;
                }
                const double hw = m_rng.range(5, 8) / w, hh = m_rng.range(4.5, 7) / h;
                addBuilding(q.part(cu - hw, cv - hh, cu + hw, cv + hh), BuildingKind::House);
                for (int t = m_rng.below(3); t > 0; --t)
                    addTree(q.at(std::clamp(cu + m_rng.range(-0.16, 0.16), u0 + 0.03, u1 - 0.03),
                                 std::clamp(cv + (m_rng.chance(0.5) ? 1 : -1) * m_rng.range(0.12, 0.2),
                                            v0 + 0.03, v1 - 0.03)));
            }
    }

    void houses(const Quad& q, double u0, double v0, double u1, double v1, Density density = Density::Town) {
        if (density == Density::Suburb) {
            villas(q, u0, v0, u1, v1);
            return;
        }
        const double w = q.width(), h = q.height();
        const double depth = density == Density::OldTown ? m_rng.range(17, 24) : m_rng.range(13, 19);
        const double du = depth / w, dv = depth / h;
        const double gapU = 1.2 / w, gapV = 1.2 / h;
        if ((u1 - u0) * w < 2 * depth + 8 || (v1 - v0) * h < 2 * depth + 8) {
            addBuilding(q.part(u0, v0, u1, v1), BuildingKind::House);
            return;
        }
        const auto row = [&](double from, double to, double scale,
                             const std::function<void(double, double, double)>& lay) {
            double at = from;
            while (at < to - 1e-9) {
                double next = at + m_rng.range(11, 26) / scale;
                if (to - next < 9 / scale)
                    next = to;
                if (m_rng.chance(0.9))
                    lay(at, std::min(next, to) - (next < to ? (scale == w ? gapU : gapV) : 0),
                        m_rng.range(0.75, 1.0));
                at = next;
            }
        };
        row(u0, u1, w, [&](double a, double b, double f) {
            addBuilding(q.part(a, v0, b, v0 + dv * f), BuildingKind::House);
        });
        row(u0, u1, w, [&](double a, double b, double f) {
            addBuilding(q.part(a, v1 - dv * f, b, v1), BuildingKind::House);
        });
        row(v0 + dv + gapV, v1 - dv - gapV, h, [&](double a, double b, double f) {
            addBuilding(q.part(u0, a, u0 + du * f, b), BuildingKind::House);
        });
        row(v0 + dv + gapV, v1 - dv - gapV, h, [&](double a, double b, double f) {
            addBuilding(q.part(u1 - du * f, a, u1, b), BuildingKind::House);
        });
        const double iu0 = u0 + du + gapU * 3, iu1 = u1 - du - gapU * 3;
        const double iv0 = v0 + dv + gapV * 3, iv1 = v1 - dv - gapV * 3;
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

    void scatterTrees(const Quad& q, double u0, double v0, double u1, double v1, int count) {
        for (int t = 0; t < count; ++t)
            addTree(q.at(m_rng.range(u0 + 0.04, u1 - 0.04), m_rng.range(v0 + 0.04, v1 - 0.04)));
    }

    void dressCells() {
        std::vector<bool> groupDone(m_groups.size(), false);
        std::vector<std::pair<int, int>> groupOrder;
        for (int j = 0; j + 1 < m_ny; ++j)
            for (int i = 0; i + 1 < m_nx; ++i) {
                Cell& c = cell(i, j);
                if (!c.shown)
                    continue;
                const Quad& q = c.quad;
                const double w = q.width(), h = q.height();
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
                case Use::Park:
                    addArea(block, Ground::Park);
                    break;
                case Use::Grove:
                    addArea(block, Ground::Grove);
                    scatterTrees(q, u0, v0, u1, v1, 26);
                    break;
                case Use::Cemetery:
                    addArea(block, Ground::Cemetery);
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
                    for (int t = 0; t < 8; ++t) {
                        const double a = 2 * kPi * t / 8;
                        addTree(q.at(0.5 + 0.34 * std::cos(a), 0.5 + 0.34 * std::sin(a)), 3.2);
                    }
                    m_model.marks.push_back({mid, 3.5, MarkKind::Monument});
                    break;
                case Use::Mosque: {
                    addArea(block, Ground::Courtyard);
                    const double s = std::min(w * (u1 - u0), h * (v1 - v0)) * 0.44;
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
                    addBuilding(q.part(u0 + 0.06, v0 + 0.06, u1 - 0.06, v0 + 0.30), BuildingKind::School, 0);
                    addBuilding(q.part(u0 + 0.06, v0 + 0.30, u0 + 0.26, v1 - 0.28), BuildingKind::School, 0);
                    addArea(q.part(u0 + 0.40, v0 + 0.42, u1 - 0.08, v1 - 0.08), Ground::Pitch);
                    m_model.symbols.push_back({q.at(0.62, 0.55), SymbolKind::School});
                    addLabel(m_names.school(district), q.at(0.5, 0.5) + QPointF(0, 14), 0, LabelStyle::Poi);
                    break;
                }
                case Use::Hospital: {
                    addArea(block, Ground::HospitalYard);
                    addBuilding(q.part(0.30, v0 + 0.08, 0.70, v1 - 0.10), BuildingKind::Hospital, 0);
                    addBuilding(q.part(u0 + 0.10, 0.35, u1 - 0.10, 0.62), BuildingKind::Hospital, 0);
                    m_model.symbols.push_back({q.at(0.5, 0.48), SymbolKind::Hospital});
                    addLabel(m_names.hospital(district), q.at(0.5, 0.48) + QPointF(0, 14), 0,
                             LabelStyle::Poi);
                    break;
                }
                case Use::Bazaar: {
                    addArea(block, Ground::Paved);
                    addBuilding(q.part(u0 + 0.05, v0 + 0.18, u1 - 0.05, v1 - 0.18), BuildingKind::Bazaar, 0);
                    for (double u = u0 + 0.14; u < u1 - 0.08; u += 0.16)
                        for (double v : {0.38, 0.62})
                            m_model.marks.push_back({q.at(u, v), 4.0, MarkKind::Dome});
                    m_model.symbols.push_back({q.at(0.5, 0.5), SymbolKind::Bazaar});
                    addLabel(m_names.bazaar(), q.at(0.5, 0.5) + QPointF(0, 14), 0, LabelStyle::Poi);
                    break;
                }
                case Use::Civic: {
                    addArea(block, Ground::Block);
                    houses(q, u0, v0, u1, v1);
                    // A bath house, a post office, a library and the like: a name with a dot.
                    const QString name = m_rng.chance(0.3) ? m_names.bath() : m_names.office(district);
                    m_model.symbols.push_back({q.at(0.5, 0.45), SymbolKind::Library});
                    addLabel(name, q.at(0.5, 0.45) + QPointF(0, 13), 0, LabelStyle::Poi);
                    break;
                }
                }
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
    void clearDiagonals() {
        const double clear = halfWidth(RoadKind::Avenue) + 3;
        std::erase_if(m_model.buildings, [&](const Building& b) {
            if (diagonalDistance(b.shape.boundingRect().center()) > 60)
                return false;
            for (int k = 0; k < b.shape.size(); ++k)
                if (diagonalDistance(b.shape[k]) < clear ||
                    diagonalDistance((b.shape[k] + b.shape[(k + 1) % b.shape.size()]) / 2) < clear)
                    return true;
            return diagonalDistance(b.shape.boundingRect().center()) < clear;
        });
        std::erase_if(m_model.marks, [&](const Mark& m) {
            return m.kind == MarkKind::Tree && diagonalDistance(m.at) < clear + m.radius;
        });
    }

    void dressGroup(int g, const QString& district) {
        const auto& gr = m_groups[g];
        const QPointF centre = groupCentre(g);
        switch (gr.use) {
        case Use::Park: {
            QPolygonF pond;
            if (gr.w * gr.h >= 4) {
                pond = ellipse(centre + QPointF(-kDx * 0.35, 0), kDx * 0.42, kDy * 0.28, 0.3);
                addArea(pond, Ground::Pond);
            } else {
                const Cell& tl = m_cells[size_t(gr.j) * (m_nx - 1) + gr.i];
                const Cell& br = m_cells[size_t(gr.j + gr.h - 1) * (m_nx - 1) + gr.i + gr.w - 1];
                QPolygonF path;
                const QPointF a = (tl.quad.c[0] + tl.quad.c[3]) / 2, b = (br.quad.c[1] + br.quad.c[2]) / 2;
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
            addArea(ellipse(centre, kDx * 0.78, kDy * 0.36), Ground::Track);
            addArea(ellipse(centre, kDx * 0.6, kDy * 0.22), Ground::Pitch);
            addLabel(m_names.stadium(), centre, 0, LabelStyle::Poi);
            break;
        case Use::Square:
            addLabel(g == m_mainSquare ? QStringLiteral("CUMHURİYET MEYDANI") : m_names.square(),
                     centre + QPointF(0, 13), 0, LabelStyle::Poi);
            m_model.symbols.push_back({centre, SymbolKind::Monument});
            break;
        default:
            break;
        }
    }

    // --- water -------------------------------------------------------------------------------

    QPolygonF seaShape(double raise) const {
        QPolygonF sea;
        for (double x = -300; x <= kWorldWidth + 300; x += 15)
            sea.append(QPointF(x, coastY(x) - raise));
        sea.append(QPointF(kWorldWidth + 300, kWorldHeight + 600));
        sea.append(QPointF(-300, kWorldHeight + 600));
        return sea;
    }

    QPolygonF riverShape(double extra) const {
        QPolygonF left = offsetRiver(-1, extra), right = offsetRiver(1, extra);
        QPolygonF shape = left;
        for (qsizetype k = right.size() - 1; k >= 0; --k)
            shape.append(right[k]);
        return shape;
    }

    void layWater() {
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
            const double x = 700 + k * 1750 + m_rng.range(-200, 200);
            if (std::abs(x - riverX(coastY(x))) > 250)
                piers.push_back(x);
        }
        // Trees along the promenades.
        for (double x = 0; x < kWorldWidth; x += 16) {
            const QPointF p(x, coastY(x) - kQuay + 11);
            const bool clear = std::none_of(piers.begin(), piers.end(),
                                            [x](double pier) { return std::abs(pier - x) < 12; });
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
                const double r =
                    1 + 0.18 * std::sin(3 * a + m_phase[5]) + 0.08 * std::sin(7 * a + m_phase[4]);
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
            const QPointF root(x, coastY(x) - 4);
            addArea(QPolygonF{root + QPointF(-6, 4 - kQuay), root + QPointF(6, 4 - kQuay),
                              root + QPointF(6, 62), root + QPointF(-6, 62)},
                    Ground::Pier);
            addArea(QPolygonF{root + QPointF(-16, 50), root + QPointF(16, 50), root + QPointF(16, 66),
                              root + QPointF(-16, 66)},
                    Ground::Pier);
            m_model.symbols.push_back({root + QPointF(0, 58), SymbolKind::Pier});
            addLabel(m_names.pier(districtName(districtOf(root))), root + QPointF(0, 84), 0, LabelStyle::Poi);
        }
        for (const QPointF& spot : m_bridgeSpots)
            addLabel(m_names.bridge(), spot + QPointF(0, -19), 0, LabelStyle::Water);
    }

    // --- crossings ---------------------------------------------------------------------------

    void placeRoundabouts() {
        std::vector<std::pair<int, int>> crossings;
        for (int j = 0; j < m_ny; ++j)
            for (int i = 0; i < m_nx; ++i)
                if (avenueRow(j) && avenueColumn(i) && m_dry[index(i, j)] && degree(i, j) == 4 &&
                    inWorld(m_pos[index(i, j)], 80))
                    crossings.push_back({i, j});
        for (int k = 0; k < 12 && !crossings.empty(); ++k) {
            const int pick = m_rng.below(static_cast<int>(crossings.size()));
            const auto [i, j] = crossings[pick];
            crossings.erase(crossings.begin() + pick);
            const QPointF at = m_pos[index(i, j)];
            m_model.roundabouts.push_back(
                {at,
                 rowKind(j) == RoadKind::Boulevard || columnKind(i) == RoadKind::Boulevard ? 30.0 : 24.0});
            addLabel(m_names.square(), at + QPointF(0, -40), 0, LabelStyle::Poi);
        }
    }

    void placeFountains() {
        for (int made = 0, attempt = 0; made < 16 && attempt < 2000; ++attempt) {
            const int i = m_rng.below(m_nx), j = m_rng.below(m_ny);
            if (!m_dry[index(i, j)] || degree(i, j) < 3 || avenueRow(j) || avenueColumn(i))
                continue;
            const QPointF at = m_pos[index(i, j)] + QPointF(9, 9);
            if (!inWorld(at, 60))
                continue;
            m_model.symbols.push_back({at, SymbolKind::Fountain});
            addLabel(m_names.fountain(), at + QPointF(0, 13), 0, LabelStyle::Poi);
            ++made;
        }
    }

    // --- names of districts and water --------------------------------------------------------

    void labelDistricts() {
        std::vector<QPointF> onOverview;
        for (const auto& [at, name] : m_districts) {
            addLabel(name, at, 0, LabelStyle::District);
            // On the overview: mid-row, clear of the sheet numbers, and wholly inside the picture.
            const double half = name.size() * 60.0 / 2;
            const int row = static_cast<int>(at.y() / kSheetHeight);
            const QPointF spot(std::clamp(at.x(), half + 60, kWorldWidth - half - 60),
                               (row + 0.55) * kSheetHeight);
            bool apart = margin(spot) > 60;
            for (const QPointF& o : onOverview)
                apart =
                    apart && (std::abs(o.y() - spot.y()) > 1 || std::abs(o.x() - spot.x()) > 2 * half + 900);
            if (apart && onOverview.size() < 9) {
                onOverview.push_back(spot);
                m_model.labels.push_back({name, spot, 0, LabelStyle::District, kOverviewSheet});
            }
        }
    }

    void labelWater() {
        const QString river = QStringLiteral("KIRKGÖZ ÇAYI");
        for (double y = 300; y < kWorldHeight; y += 1030) {
            const double x = riverX(y);
            if (coastMargin(QPointF(x, y)) < 200)
                break;
            addLabel(river, QPointF(x, y),
                     uprightAngle(QPointF(riverX(y - 30), y - 30), QPointF(riverX(y + 30), y + 30)),
                     LabelStyle::Water);
        }
        const double riverLabelY = 4.3 * kSheetHeight;
        m_model.labels.push_back(
            {river, QPointF(riverX(riverLabelY) + 560, riverLabelY), 0, LabelStyle::Water, kOverviewSheet});
        const QString bay = QStringLiteral("TELMORA KÖRFEZİ");
        for (double x : {1900.0, 3900.0, bayX()}) {
            const double y = (coastY(x) + kWorldHeight) / 2 + 20;
            if (kWorldHeight - coastY(x) > 160)
                addLabel(bay, QPointF(x, y), 0, LabelStyle::Sea);
        }
        m_model.labels.push_back(
            {bay, QPointF(bayX(), (coastY(bayX()) + kWorldHeight) / 2), 0, LabelStyle::Sea, kOverviewSheet});
    }

    void finishRoads() {
        // Paths first, then streets, then the major roads, so that the larger ones win at crossings.
        std::stable_sort(m_model.roads.begin(), m_model.roads.end(),
                         [](const Road& a, const Road& b) { return a.kind < b.kind; });
        for (auto* list : {&m_model.roads, &m_model.bridges})
            for (Road& r : *list)
                r.box = r.line.boundingRect().adjusted(-10, -10, 10, 10);
        for (Area& a : m_model.areas)
            a.box = a.shape.boundingRect();
        for (Building& b : m_model.buildings)
            b.box = b.shape.boundingRect();
    }

    struct Group {
        int i, j, w, h;
        Use use;
    };

    Rng m_rng;
    NameMaker m_names;
    CityModel m_model;
    double m_phase[8] = {};
    QPolygonF m_river;
    int m_nx = 0, m_ny = 0;
    std::vector<bool> m_avenueColumn;
    int m_boulevardColumn = -1;
    std::vector<QPointF> m_pos;
    std::vector<bool> m_dry, m_present;
    std::vector<Edge> m_h, m_v;
    std::vector<std::pair<QPointF, QString>> m_districts;
    std::vector<Cell> m_cells;
    std::vector<Group> m_groups;
    int m_groupCount = 0;
    std::vector<Run> m_runs;
    int m_avenueCount = 0;
    std::vector<QPointF> m_bridgeSpots;
    std::vector<QPolygonF> m_diagonals;
    std::vector<QRectF> m_diagonalBoxes;
    int m_mainSquare = -1;
};

} // namespace

double labelFontSize(LabelStyle style) {
    switch (style) {
    case LabelStyle::Street:
        return 5.2;
    case LabelStyle::Avenue:
        return 6.0;
    case LabelStyle::Poi:
        return 4.8;
    case LabelStyle::District:
        return 10.0;
    case LabelStyle::Water:
        return 6.5;
    case LabelStyle::Sea:
        return 13.0;
    }
    return 5.0;
}

double estimatedTextLength(const QString& text, LabelStyle style) {
    const double perCharacter = style == LabelStyle::District ? 0.95 : style == LabelStyle::Sea ? 0.8 : 0.62;
    return text.size() * perCharacter * labelFontSize(style);
}

CityModel buildCity(quint32 seed) {
    return Builder(seed).build();
}

} // namespace karvelo::citymap
