#include "widgets/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace karvelo::widgets {

namespace {

QFont font(const QString& family, double points, bool bold, QFont::StyleHint hint) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleHint(hint);
    return f;
}

} // namespace

QFont tahoma(double points, bool bold) {
    // Wine's stand-in Tahoma is not used: it spaces the dotted capital İ wrongly and has no real bold.
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Tahoma"))
                                      ? QStringLiteral("Tahoma")
                                      : QStringLiteral("DejaVu Sans Condensed");
    return font(family, points, bold, QFont::SansSerif);
}

QFont timesNewRoman(double points, bool bold) {
    return font(QStringLiteral("Times New Roman"), points, bold, QFont::Serif);
}

} // namespace karvelo::widgets
