#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <vector>

namespace karvelo::citymap {

// World units are metres, x to the east and y to the south. One sheet covers 500 x 515.
inline constexpr double kSheetWidth = 500;
inline constexpr double kSheetHeight = 515;
inline constexpr int kFirstRow = 7;
inline constexpr int kLastRow = 12;
inline constexpr int kFirstColumn = 3;
inline constexpr int kLastColumn = 16;
inline constexpr int kOverviewSheet = 1500;
inline constexpr double kWorldWidth = (kLastColumn - kFirstColumn + 1) * kSheetWidth;
inline constexpr double kWorldHeight = (kLastRow - kFirstRow + 1) * kSheetHeight;

enum class RoadKind { Path, Street, Quay, Avenue, Boulevard };

struct Road {
    QPolygonF line;
    RoadKind kind;
    QRectF box;
};

enum class Ground {
    Block,
    Garden,
    Park,
    Grove,
    Cemetery,
    Paved,
    Courtyard,
    Schoolyard,
    HospitalYard,
    Pitch,
    Track,
    Pond,
    Pier,
    Sports
};

struct Area {
    QPolygonF shape;
    Ground ground;
    QRectF box;
};

enum class BuildingKind { House, Civic, Mosque, School, Hospital, Bazaar };

struct Building {
    QPolygonF shape;
    BuildingKind kind;
    int tone;
    QRectF box;
};

enum class MarkKind { Tree, Grave, Dome, Minaret, Monument };

struct Mark {
    QPointF at;
    double radius;
    MarkKind kind;
};

enum class SymbolKind {
    Mosque,
    School,
    Park,
    Hospital,
    Fountain,
    Monument,
    Bazaar,
    Pier,
    Library,
    Lighthouse
};

struct Symbol {
    QPointF at;
    SymbolKind kind;
};

enum class LabelStyle { Street, Avenue, Poi, District, Water, Sea };

struct Label {
    QString text;
    QPointF at;
    double angle = 0; // degrees, clockwise, always within [-90, 90)
    LabelStyle style = LabelStyle::Street;
    int sheet = 0; // where it is drawn; 1500 for the overview
};

struct Roundabout {
    QPointF at;
    double radius;
};

struct CityModel {
    quint32 seed = 0;
    std::vector<Area> areas;
    std::vector<Building> buildings;
    std::vector<Mark> marks;
    std::vector<Road> roads;   // in drawing order, minor first
    std::vector<Road> bridges; // parts of roads that cross water, drawn over everything else
    std::vector<Roundabout> roundabouts;
    std::vector<Symbol> symbols;
    std::vector<Label> labels; // every label is a place of the index, on the sheet it is drawn on
    QPainterPath water;
    QPainterPath promenade;
    QPainterPath depthLines; // soundings drawn in the sea
    QPolygonF island;
    QPointF centre;
};

// The whole city for a seed.
CityModel buildCity(quint32 seed);

// The font size (in world units) a label style is drawn with on the sheets, and a rough text length.
double labelFontSize(LabelStyle style);
double estimatedTextLength(const QString& text, LabelStyle style);

} // namespace karvelo::citymap
