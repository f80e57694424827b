#pragma once

#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>

namespace karvelo::widgets {

// The text broken into lines no wider than width, at blanks only: a word (also one with a hyphen, such
// as "e-posta") is never split, one too long for a line stands alone. The blanks at a break go; those
// before the first word stay.
QStringList wrapAtBlanks(const QString& text, const QFontMetricsF& metrics, qreal width);

// A label that wraps its text at blanks only (wrapAtBlanks), from its top-left corner.
class BlankWrapLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The lines as drawn at the label's present width and font.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace karvelo::widgets
