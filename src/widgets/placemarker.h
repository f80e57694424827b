#pragma once

#include <QPointF>

class QPainter;

namespace karvelo::widgets {

// The mark of a place on a map: a ring round centre, size pixels across, drawn the same on the screen and
// on paper. On the screen it keeps one size at every zoom: a place is to be found, not measured.
void drawPlaceMarker(QPainter& painter, QPointF centre, double size);
inline constexpr double placeMarkerSize = 30;
// The ring's radius, as a share of the size.
inline constexpr double placeMarkerRing = 0.35;

} // namespace karvelo::widgets
