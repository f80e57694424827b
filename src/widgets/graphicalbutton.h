#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace karvelo::widgets {

// A graphical button: a picture, its caption (if any) below it, a face colour.
QToolButton* graphicalButton(QWidget* parent, const QRect& geometry, const QString& caption,
                             const QString& iconPath, QColor face, const QString& toolTip = QString());

} // namespace karvelo::widgets
