#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace karvelo::widgets {

// A label in a colour and font of its own, sized by the caller.
QLabel* colouredLabel(QWidget* parent, const QString& text, QColor colour, const QFont& font);

} // namespace karvelo::widgets
