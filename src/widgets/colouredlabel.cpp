/*
 * Makes a label that its parent owns, colouring only the text through the label's own palette.
 */
#include "widgets/colouredlabel.h"

namespace karvelo::widgets {

QLabel* colouredLabel(QWidget* parent, const QString& text, QColor colour, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

} // namespace karvelo::widgets
