#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

namespace karvelo::widgets {

// A picture control. Stretching on: the picture is drawn at the control's size. Off: the control
// takes the size of its picture, and of every picture put in later. Sizes and positions in pixels.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    void setPicture(QPixmap picture);
    void setPicture(QImage&& picture);
    const QPixmap& picture() const { return m_picture; }
    // 0 when the control holds no picture.
    qint64 handle() const { return m_picture.isNull() ? 0 : m_picture.cacheKey(); }

    bool stretch() const { return m_stretch; }
    void setStretch(bool on);

    // A marker over one pixel of the picture, drawn wherever the picture is drawn at the control's
    // size; a new picture takes it away. A pixel outside the picture marks nothing.
    void setMarker(std::optional<QPoint> pixel);
    std::optional<QPoint> marker() const { return m_marker; }
    // Where the marked pixel's centre stands on the control, in its own coordinates.
    std::optional<QPointF> markerPosition() const;
    // The picture's pixel under a point of the control; nothing off the picture.
    std::optional<QPoint> pictureAt(QPointF position) const;

    // The click can also come from the keyboard (Space or Enter) once the control takes focus.
    void setClickable(bool on);
    // A single-line border around the control.
    void setBorder(bool on) { m_border = on; }

    QString tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

Q_SIGNALS:
    void clicked();
    // The marker came, moved or went (a new picture takes it away).
    void markerChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPixmap m_picture;
    bool m_showFocus = false; // a frame only when the keyboard brought the focus
    bool m_stretch = false;
    bool m_border = false;
    std::optional<QPoint> m_marker;
    QString m_tag;
};

} // namespace karvelo::widgets
