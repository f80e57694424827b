#pragma once

// The plan of Telmora as it is laid out, stage by stage: the water, the lattice of streets and its
// cells, the streets and their names, the blocks and buildings, and the labels. Shared by the files
// of those stages only; the rest of the tool sees the finished CityModel.

#include "citymap/model.h"
#include "citymap/names.h"
#include "citymap/rng.h"

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace karvelo::citymap::plan {

constexpr double kPi = std::numbers::pi;
constexpr double kDx = 90; // street spacing east-west
constexpr double kDy = 86; // street spacing north-south
constexpr int kI0 = -2;    // the lattice reaches two streets beyond the sheets
constexpr int kJ0 = -2;
constexpr double kQuay = 22;        // a waterfront road's distance from the water's edge
constexpr double kDry = kQuay + 14; // lattice crossings nearer the water are left out
constexpr double kRiverTop = -320;
constexpr double kRiverStep = 10;

double halfWidth(RoadKind kind);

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

QPolygonF ellipse(QPointF centre, double rx, double ry, double rotation = 0, int points = 40);
// Squared, so that the many comparisons need no square root.
double segmentDistance2(QPointF p, QPointF a, QPointF b);
// Keeps text upright: the angle lies in [-90, 90).
double uprightAngle(QPointF from, QPointF to);
int sheetAt(QPointF p);
QRectF sheetCell(int sheet);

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
    explicit Builder(quint32 seed);

    CityModel build();

private:
    // --- water (water.cpp) -------------------------------------------------------------------

    double coastY(double x) const;
    double bayX() const { return 5600 + 250 * std::sin(m_phase[6]); }
    double riverX(double y) const;
    double riverHalf(double y) const { return 27 + 11 * std::clamp(y / kWorldHeight, 0.0, 1.0); }
    void traceRiver();
    double riverMargin(QPointF p) const;
    double coastMargin(QPointF p) const { return coastY(p.x()) - p.y(); }
    double margin(QPointF p) const { return std::min(riverMargin(p), coastMargin(p)); }
    QPolygonF offsetRiver(double side, double extra) const;
    QPolygonF seaShape(double raise) const;
    QPolygonF riverShape(double extra) const;
    void layWater();

    // --- lattice (lattice.cpp) ---------------------------------------------------------------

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
    void layLattice();
    Edge makeEdge(int from, int to, bool major);
    int degree(int i, int j) const;

    // --- districts and cells (cells.cpp) -----------------------------------------------------

    void placeDistricts();
    int districtOf(QPointF p) const;
    const QString& districtName(int k) const { return m_districts[k].second; }
    Cell& cell(int i, int j) { return m_cells[size_t(j) * (m_nx - 1) + i]; }
    bool inside(int i, int j) const { return i >= 0 && j >= 0 && i < m_nx - 1 && j < m_ny - 1; }
    void layCells();
    bool inWorld(QPointF p, double inset = 0) const {
        return p.x() > inset && p.y() > inset && p.x() < kWorldWidth - inset && p.y() < kWorldHeight - inset;
    }
    int claim(int i, int j, int w, int h, Use use);
    QPointF groupCentre(int g) const;
    std::pair<int, int> cellNear(QPointF p) const;
    void claimRandom(Use use, int count, int w, int h, double nearCentre = 0);
    void assignUses();
    void openGroups();

    // --- streets, diagonals, waterfront and crossings (streets.cpp) --------------------------

    void traceLine(bool horizontal, int line);
    void traceRuns();
    void nameRuns();
    void layDiagonals();
    double diagonalDistance(QPointF p) const;
    void addWaterfrontRoad(const QPolygonF& line, const QString& name);
    void layWaterfront();
    void placeRoundabouts();
    void placeFountains();

    // --- blocks and buildings (blocks.cpp) ---------------------------------------------------

    enum class Density { Suburb, Town, OldTown };

    double sideInset(int i, int j, int side) const;
    void addArea(QPolygonF shape, Ground ground) { m_model.areas.push_back({std::move(shape), ground, {}}); }
    void addBuilding(QPolygonF shape, BuildingKind kind, int tone = -1) {
        m_model.buildings.push_back({std::move(shape), kind, tone < 0 ? m_rng.below(4) : tone, {}});
    }
    void addTree(QPointF at, double radius = -1) {
        m_model.marks.push_back({at, radius < 0 ? m_rng.range(2.6, 4.2) : radius, MarkKind::Tree});
    }
    Density densityAt(QPointF p) const;
    void villas(const Quad& q, double u0, double v0, double u1, double v1);
    void houses(const Quad& q, double u0, double v0, double u1, double v1, Density density = Density::Town);
    void scatterTrees(const Quad& q, double u0, double v0, double u1, double v1, int count);
    void dressCells();
    void clearDiagonals();
    void dressGroup(int g, const QString& district);

    // --- labels (labels.cpp) -----------------------------------------------------------------

    static std::optional<Anchor> bestAnchor(const std::vector<Anchor>& anchors, double length, double size,
                                            const QRectF* within = nullptr);
    void addLabel(const QString& text, QPointF at, double angle, LabelStyle style);
    void labelAvenue(const QString& name, const std::vector<Anchor>& anchors);
    void labelDistricts();
    void labelWater();

    // --- finishing (city.cpp) ---------------------------------------------------------------

    void finishRoads();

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

} // namespace karvelo::citymap::plan
