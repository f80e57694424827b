/*
 * Shows a message in a modal QMessageBox over the active window and turns the button pressed into
 * an Answer.
 */
#include "shell/qtmessageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace karvelo::shell {

// Blocks until the user answers. An empty caption is replaced by the program's title.
platform::MessageBoxes::Answer QtMessageBoxes::show(const QString& text, const QString& caption,
                                                    Buttons buttons, Icon icon) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption.isEmpty() ? programTitle() : caption);
    box.setText(text);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    // Enter answers Yes, while Escape and the close box answer No, so dismissing a question never
    // counts as consent.
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    // With a single button, however the box is closed, the answer is Ok.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

} // namespace karvelo::shell
