/*
 * Breaks a label's text greedily at blanks and paints the lines itself. Each paint computes the
 * lines afresh, so they follow the current text, font and width.
 */
#include "widgets/wraplabel.h"

#include <QPainter>

namespace karvelo::widgets {

// With room for six equal characters, "aa  bb cc" gives "aa  bb" and "cc". Only the plain space
// breaks; a tab stays inside its word.
QStringList wrapAtBlanks(const QString& text, const QFontMetricsF& metrics, qreal width) {
    QStringList lines;
    QString line;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype wordStart = at;
        while (wordStart < text.size() && text[wordStart] == u' ')
            ++wordStart;
        qsizetype wordEnd = wordStart;
        while (wordEnd < text.size() && text[wordEnd] != u' ')
            ++wordEnd;
        if (wordStart == wordEnd)
            break; // blanks at the end
        const QString blanks = text.sliced(at, wordStart - at);
        const QString word = text.sliced(wordStart, wordEnd - wordStart);
        if (line.isEmpty()) {
            // The word goes in unmeasured, so one that is too wide still gets its line.
            line = lines.isEmpty() ? blanks + word : word;
        } else if (const QString longer = line + blanks + word; metrics.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
        at = wordEnd;
    }
    // Empty or all-blank text reaches here with nothing gathered and gives one empty line.
    lines << line;
    return lines;
}

QStringList BlankWrapLabel::lines() const {
    return wrapAtBlanks(text(), QFontMetricsF(font(), this), contentsRect().width());
}

void BlankWrapLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font(), this);
    const QRectF area = contentsRect();
    qreal top = area.top();
    for (const QString& line : lines()) {
        // drawText takes the baseline, hence the ascent below the line's top.
        painter.drawText(QPointF(area.left(), top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
}

} // namespace karvelo::widgets
