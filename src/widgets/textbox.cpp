/*
 * Runs typed characters through an optional filter before QLineEdit sees them, and signals key
 * releases after it has handled them.
 */
#include "widgets/textbox.h"

#include <QKeyEvent>

namespace karvelo::widgets {

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

void TextBox::keyPressEvent(QKeyEvent* event) {
    // Backspace, Enter and other control keys carry no single printable character, so they skip
    // the filter.
    if (m_filter && event->text().size() == 1 && event->text().at(0).isPrint()) {
        const QString upper = m_filter(event->text());
        if (upper != event->text()) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(),
                               static_cast<quint16>(event->count()));
            QLineEdit::keyPressEvent(&replaced);
            // QLineEdit judged the copy, so its verdict must go back to the event the caller
            // holds.
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TextBox::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    // A held key sends repeated releases; only the last, real one is signalled.
    if (!event->isAutoRepeat())
        Q_EMIT KeyUp(event->key(), event->modifiers());
}

} // namespace karvelo::widgets
