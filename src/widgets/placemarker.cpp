#include "widgets/placemarker.h"

#include <QPainter>
#include <QPainterPath>

namespace karvelo::widgets {

void drawPlaceMarker(QPainter& painter, QPointF centre, double size) {
    // A red ring on a white rim round the place, with a dot on it: it stands out on dark water as on pale
    // streets, hides little of the names around it, and stays whole on every side of a place at the
    // picture's edge.
    const QColor red(0xD0, 0x10, 0x2A);
    const double ring = size * placeMarkerRing;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, size * 0.26));
    painter.drawEllipse(centre, ring, ring);
    painter.setPen(QPen(red, size * 0.14));
    painter.drawEllipse(centre, ring, ring);
    painter.setPen(QPen(Qt::white, size * 0.04));
    painter.setBrush(red);
    painter.drawEllipse(centre, size * 0.1, size * 0.1);
    painter.restore();
}

} // namespace karvelo::widgets
