/*
 * Paints a picture at its own size or stretched over the control, lays the marker, border and
 * focus frame on top, and turns mouse and keyboard input into one click signal. The marker is kept
 * as a pixel of the picture, so markerPosition and pictureAt convert between picture and control
 * with the sizes of the moment. A marker exists only while its pixel lies inside the current
 * picture, and the division in markerPosition rests on that.
 */
#include "widgets/imagecontrol.h"

#include "widgets/placemarker.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace karvelo::widgets {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageControl::setPicture(QPixmap picture) {
    m_picture = std::move(picture);
    // Noted before the reset, because the signal goes out last, when listeners already find the
    // new picture in place.
    const bool hadMarker = m_marker.has_value();
    m_marker.reset();
    if (!m_stretch && !m_picture.isNull())
        resize(m_picture.size());
    update();
    if (hadMarker)
        Q_EMIT markerChanged();
}

void ImageControl::setPicture(QImage&& picture) {
    setPicture(picture.isNull() ? QPixmap() : QPixmap::fromImage(std::move(picture)));
}

void ImageControl::setStretch(bool on) {
    m_stretch = on;
    if (!m_stretch && !m_picture.isNull())
        resize(m_picture.size());
    update();
}

void ImageControl::setMarker(std::optional<QPoint> pixel) {
    // A null picture is 0 by 0 and its rectangle contains no point, so without a picture the
    // marker stays empty.
    const std::optional<QPoint> marker =
        pixel && QRect(QPoint(), m_picture.size()).contains(*pixel) ? pixel : std::nullopt;
    if (marker == m_marker)
        return;
    m_marker = marker;
    update();
    Q_EMIT markerChanged();
}

std::optional<QPointF> ImageControl::markerPosition() const {
    if (!m_marker)
        return std::nullopt;
    const QPointF centre = QPointF(*m_marker) + QPointF(0.5, 0.5);
    if (!m_stretch)
        return centre;
    // Pixel 10 of a picture 100 wide, on a control 400 wide, stands at 10.5 * 400 / 100 = 42.
    return QPointF(centre.x() * width() / m_picture.width(), centre.y() * height() / m_picture.height());
}

std::optional<QPoint> ImageControl::pictureAt(QPointF position) const {
    if (m_picture.isNull() || !rect().contains(position.toPoint()))
        return std::nullopt;
    const QPointF pixel = m_stretch ? QPointF(position.x() * m_picture.width() / width(),
                                              position.y() * m_picture.height() / height())
                                    : position;
    // Rounded down, not cut towards zero: -0.4 passes the test above, since toPoint makes it 0,
    // but becomes -1 here and is turned away below.
    const QPoint at(static_cast<int>(std::floor(pixel.x())), static_cast<int>(std::floor(pixel.y())));
    if (!QRect(QPoint(), m_picture.size()).contains(at))
        return std::nullopt;
    return at;
}

void ImageControl::setClickable(bool on) {
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ImageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_stretch);
        if (m_stretch)
            painter.drawPixmap(rect(), m_picture);
        else
            painter.drawPixmap(0, 0, m_picture);
    }
    if (const std::optional<QPointF> at = markerPosition())
        drawPlaceMarker(painter, *at, placeMarkerSize);
    if (m_border) {
        painter.setPen(QPen(Qt::black, 1));
        // A one-pixel outline reaches one pixel past the rectangle's width and height; shrunk by
        // one, its right and bottom edges stay visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (hasFocus() && m_showFocus) {
        painter.setPen(QPen(palette().highlight().color(), 2, Qt::DashLine));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void ImageControl::focusInEvent(QFocusEvent* event) {
    m_showFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void ImageControl::focusOutEvent(QFocusEvent* event) {
    m_showFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void ImageControl::keyPressEvent(QKeyEvent* event) {
    if (focusPolicy() != Qt::NoFocus &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT clicked();
        // Returning without the base class keeps the key from travelling on to the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace karvelo::widgets
