#pragma once

#include "atlas/progress.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace karvelo::atlas {

// An atlas from an OpenStreetMap extract. The extract is read and its sheets drawn by karvelo-osmread
// (libosmium, Mapnik) in a child process under limits; what it hands over is checked here before use.

struct OsmRequest {
    QString extract;
    std::optional<std::array<double, 4>> bbox; // west, south, east, north in degrees
    int scale = 0;                             // 0: the most detailed that fits
    int jobs = 0;                              // sheets drawn at once; 0: one per core
    QString program;                           // karvelo-osmread; empty: beside this program
    // Past this size of extract the node locations go to a scratch file of the reader's instead of
    // its memory: a country's extract (with --bbox for its city) stays within a bounded memory.
    qint64 fileIndexAbove = 128LL << 20;
    std::function<bool()> stopRequested;
};

// A sheet's extent in spherical Mercator metres and its picture's size.
struct OsmSheet {
    std::int64_t number = 0;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    int width = 0, height = 0;
};

// A place as the extract names it (name:tr, else name), not yet normalised, with its point.
struct OsmPlace {
    QString name;
    std::int64_t sheet = 0;
    int x = 0, y = 0;
    QString neighbourhood; // the neighbourhood around it (empty where none is known)
    int kind = 0;          // 0 street, 1 square, 2 neighbourhood, 3 building or amenity
};

struct OsmPlan {
    int scale = 0;
    bool scaleChosen = false;
    int rows = 0, columns = 0;
    qint64 nodes = 0, ways = 0, relations = 0;
    qint64 waysMissingNodes = 0;
    int blankSheets = 0;
    QList<OsmSheet> sheets; // the overview last
    QList<OsmPlace> places;
};

// Reads the extract and plans its sheets and places; with a sink, draws every sheet too and hands each
// to it (number, JPEG bytes) as it is drawn. Throws Failure with a Turkish message, or Cancelled.
OsmPlan readOsm(const OsmRequest& request, const Progress& progress,
                const std::function<void(std::int64_t, const QByteArray&)>& drawn = {});

// The Turkish reason a --bbox cannot be, or nothing.
std::optional<QString> bboxProblem(const std::array<double, 4>& bbox);

} // namespace karvelo::atlas
