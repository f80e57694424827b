/*
 * Registers font files with Qt and builds antialiased fonts from a family, a size in points and a
 * weight.
 */
#include "shell/fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace karvelo::shell {

void registerFonts() {
    static bool done = false;
    if (done)
        return;
    // Set before the files are tried, so a file missing now is not looked for again on a later
    // call.
    done = true;
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFile::exists(QString::fromLatin1(file)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
}

namespace {

QFont font(const QString& family, double points, bool bold) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace

QFont tahoma(double points, bool bold) {
    QFont f = font(QStringLiteral("Tahoma"), points, bold);
    // Steers Qt to a sans-serif substitute when Tahoma is not found.
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont timesNewRoman(double points, bool bold) {
    QFont f = font(QStringLiteral("Times New Roman"), points, bold);
    f.setStyleHint(QFont::Serif);
    return f;
}

} // namespace karvelo::shell
