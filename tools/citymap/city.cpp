// The stages of the plan in their order, the measures they share, and the finishing of the model.

#include "citymap/cityplan.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace karvelo::citymap {

namespace plan {

// Runs the stages that build a city from a seed and holds the measures they share. The stages pass
// their results on through the Builder's members, so build() depends on its order: claims need the
// diagonals, dressing needs the opened groups, and finishRoads comes last to sort the roads and
// fill in the boxes. The model is moved out at the end, so a Builder serves for one plan.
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

QPolygonF ellipse(QPointF centre, double rx, double ry, double rotation, int points) {
    QPolygonF out;
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    for (int k = 0; k < points; ++k) {
        const double a = 2 * kPi * k / points;
        const double x = rx * std::cos(a), y = ry * std::sin(a);
        out.append(centre + QPointF(x * cr - y * sr, x * sr + y * cr));
    }
    return out;
}

double segmentDistance2(QPointF p, QPointF a, QPointF b) {
    const double abx = b.x() - a.x(), aby = b.y() - a.y();
    const double apx = p.x() - a.x(), apy = p.y() - a.y();
    const double len2 = abx * abx + aby * aby;
    // t is where p falls along a to b, held to the ends. For a = (0, 0), b = (10, 0), p = (13, 4)
    // it is 1.3, cut to 1, and the result is 9 + 16 = 25. When a equals b, t is 0 and the distance
    // to a remains.
    double t = len2 > 0 ? (apx * abx + apy * aby) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dx = apx - abx * t, dy = apy - aby * t;
    return dx * dx + dy * dy;
}

double uprightAngle(QPointF from, QPointF to) {
    double a = std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / kPi;
    // 135 becomes -45. The small tolerance sends an angle a hair under 90 to -90 as well, and the
    // same tolerance below keeps it there.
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

// The reverse of sheetAt, for map sheets only: 1500 would be read as row 15, column 0.
QRectF sheetCell(int sheet) {
    const int row = sheet / 100, column = sheet % 100;
    return {(column - kFirstColumn) * kSheetWidth, (row - kFirstRow) * kSheetHeight, kSheetWidth,
            kSheetHeight};
}

// m_names is built from m_rng, so m_rng must stay declared before it in the class.
Builder::Builder(quint32 seed) : m_rng(seed), m_names(m_rng) {
    for (double& p : m_phase)
        p = m_rng.range(0, 2 * kPi);
    m_model.seed = seed;
}

CityModel Builder::build() {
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

void Builder::finishRoads() {
    // Paths first, then streets, then the major roads, so that the larger ones win at crossings.
    std::stable_sort(m_model.roads.begin(), m_model.roads.end(),
                     [](const Road& a, const Road& b) { return a.kind < b.kind; });
    // The 10 units of margin cover the widest half width, 8 for a boulevard.
    for (auto* list : {&m_model.roads, &m_model.bridges})
        for (Road& r : *list)
            r.box = r.line.boundingRect().adjusted(-10, -10, 10, 10);
    for (Area& a : m_model.areas)
        a.box = a.shape.boundingRect();
    for (Building& b : m_model.buildings)
        b.box = b.shape.boundingRect();
}

} // namespace plan

CityModel buildCity(quint32 seed) {
    return plan::Builder(seed).build();
}

} // namespace karvelo::citymap
