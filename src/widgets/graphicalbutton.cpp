/*
 * Builds a button from a caption, an icon and a tool tip; the parent owns it and the caller
 * connects its clicks. An empty caption or icon path also decides the button's style.
 */
#include "widgets/graphicalbutton.h"

#include <QIcon>

namespace karvelo::widgets {

QToolButton* graphicalButton(QWidget* parent, const QRect& geometry, const QString& caption,
                             const QString& iconPath, QColor face, const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setGeometry(geometry);
    button->setText(caption);
    if (!iconPath.isEmpty()) {
        button->setIcon(QIcon(iconPath));
        button->setIconSize(QSize(16, 16));
    }
    button->setToolButtonStyle(caption.isEmpty()    ? Qt::ToolButtonIconOnly
                               : iconPath.isEmpty() ? Qt::ToolButtonTextOnly
                                                    : Qt::ToolButtonTextUnderIcon);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, face);
    button->setPalette(palette);
    button->setAutoFillBackground(true);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::StrongFocus);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    // An ampersand only marks the shortcut letter, so it is kept out of the spoken name. A button
    // without a caption is named by its tool tip.
    QString name = caption;
    name.remove(u'&');
    button->setAccessibleName(name.isEmpty() ? toolTip : name);
    return button;
}

} // namespace karvelo::widgets
