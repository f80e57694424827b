#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace karvelo::assets {

struct Icon {
    QString fileName; // e.g. "zoomin.ico"
    QImage image;     // 16 x 16, with transparency
};

// The program's button and window icons, drawn pixel by pixel so that they stay sharp at 16 x 16.
QList<Icon> icons();

// The program's icon for a desktop's menu and launcher, size x size pixels: the 16-pixel picture itself at
// 16, the same map square drawn smooth at the larger sizes.
QImage desktopIcon(int size);

// An .ico file holding the one picture (a 32-bit bitmap with its transparency mask).
QByteArray icoBytes(const QImage& image);

} // namespace karvelo::assets
