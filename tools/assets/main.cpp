// karvelo-assets: draws the program's pictures and icons into a folder (the committed assets/).
#include "citymap/citymap.h"
#include "icons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace karvelo;

namespace {

// The emblem and the wordmark both take the navy, the gold and the name from here, so a change
// shows in both pictures.
const QColor kNavy(0x16, 0x35, 0x5e);
const QColor kGold(0xd9, 0xa8, 0x3a);
const QColor kDeepGold(0x9a, 0x71, 0x1c);
const QString kMaker = QStringLiteral("MIRSOLVAN");

// The part of the city on the start map: sheet columns 06 to 13 and rows 8 to 12.
QRectF startMapArea() {
    // The two sheets are opposite corners, and united() gives the smallest rectangle around both.
    // It spans 8 columns and 5 rows, the counts startMap passes to whiteGrid; change them together
    // or the lines leave the sheet borders.
    return citymap::City::sheetArea(806).united(citymap::City::sheetArea(1213));
}

// Thin white lines, each with a faint shade beside it so that it shows on light streets too.
void whiteGrid(QPainter& p, const QRectF& frame, int columns, int rows) {
    // Antialiasing is off so that the lines stay one pixel wide and crisp; save and restore give
    // the caller its own settings back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The whole shade grid is drawn first, one pixel to the right and below, then the white one,
    // so no shade crosses a white line.
    for (const auto& [colour, offset] :
         {std::pair{QColor(0x40, 0x34, 0x20, 70), 1}, std::pair{QColor(Qt::white), 0}}) {
        p.setPen(QPen(colour, 1));
        // Counting from 1 to columns - 1 leaves the frame's own edges without a line. Each
        // position is rounded from the full width, so errors don't add up: with left 14, width 686
        // and 8 columns, the first line is at 99.75, so x = 100.
        for (int c = 1; c < columns; ++c) {
            const int x = static_cast<int>(std::lround(frame.left() + frame.width() * c / columns)) + offset;
            p.drawLine(x, static_cast<int>(frame.top()), x, static_cast<int>(frame.bottom()));
        }
        for (int r = 1; r < rows; ++r) {
            const int y = static_cast<int>(std::lround(frame.top() + frame.height() * r / rows)) + offset;
            p.drawLine(static_cast<int>(frame.left()), y, static_cast<int>(frame.right()), y);
        }
    }
    p.restore();
}

// The city centre in colour, its sheets marked by white lines, on paper with a soft shadow.
QImage startMap(const citymap::City& city) {
    QImage image(714, 472, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient paper(0, 0, 0, image.height());
    paper.setColorAt(0, QColor(0xf1, 0xed, 0xe4));
    paper.setColorAt(1, QColor(0xdd, 0xd6, 0xc8));
    p.fillRect(image.rect(), paper);
    const QRect frame(14, 13, 686, 444);
    // Nine faint rounded rectangles, each a pixel smaller all round than the last, are stacked
    // slightly right and down. Near the map all nine overlap to about 28 percent cover, at the
    // outer rim only one, which makes the soft edge. The map then hides the middle.
    for (int k = 9; k >= 1; --k) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3a, 0x30, 0x22, 9));
        p.drawRoundedRect(QRectF(frame).translated(2, 3).adjusted(-k, -k, k, k), k, k);
    }
    p.drawImage(frame, citymap::renderCity(city, frame.size(), startMapArea(), citymap::Detail::Plain));
    whiteGrid(p, frame, 8, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x7d, 0x72, 0x60), 1));
    // Moving out by half a pixel puts the one-pixel outline exactly on the ring around the map,
    // covering none of it.
    p.drawRect(QRectF(frame).adjusted(-0.5, -0.5, 0.5, 0.5));
    return image;
}

// A closer look at the streets along the river, crossed by a white grid.
QImage aboutMap(const citymap::City& city) {
    const QSize size(714, 472);
    const QPointF centre = citymap::City::sheetArea(1009).center() + QPointF(-150, 160);
    // Picture pixels per map unit, so dividing by it gives the visible area: 714 / 0.42 = 1700
    // units wide and about 1124 high. Deriving both sides from one scale keeps the map
    // undistorted.
    const double scale = 0.42;
    const QRectF area(centre.x() - size.width() / scale / 2, centre.y() - size.height() / scale / 2,
                      size.width() / scale, size.height() / scale);
    QImage image = citymap::renderCity(city, size, area, citymap::Detail::Plain);
    QPainter p(&image);
    whiteGrid(p, QRectF(QPointF(0, 0), QSizeF(size)), 12, 8);
    return image;
}

// An eight-pointed compass rose.
void compassRose(QPainter& p, QPointF c, double radius, const QColor& light, const QColor& dark) {
    const double pi = std::numbers::pi;
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 8; ++k) {
        const double a = -pi / 2 + k * pi / 4;
        const double length = k % 2 == 0 ? radius : radius * 0.6;
        const double half = k % 2 == 0 ? radius * 0.2 : radius * 0.15;
        const QPointF tip = c + QPointF(std::cos(a), std::sin(a)) * length;
        const QPointF side = QPointF(std::cos(a + pi / 2), std::sin(a + pi / 2)) * half;
        const QPointF base = c + QPointF(std::cos(a), std::sin(a)) * half;
        p.setBrush(light);
        p.drawPolygon(QPolygonF{c, base + side, tip});
        p.setBrush(dark);
        p.drawPolygon(QPolygonF{c, base - side, tip});
    }
    p.setBrush(dark);
    p.drawEllipse(c, radius * 0.09, radius * 0.09);
}

// Gives the text as outlines, centred on the given point of the baseline. The measured width
// includes the letter spacing, also the one after the last letter, which callers have to allow
// for.
QPainterPath spacedText(const QString& text, const QFont& font, QPointF baselineCentre) {
    QPainterPath path;
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    path.addText(baselineCentre - QPointF(width / 2, 0), font, text);
    return path;
}

// The maker's emblem: a compass rose in a ring on navy, the name beneath.
QImage emblem() {
    QImage image(234, 164, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), kNavy);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGold, 2));
    p.drawRoundedRect(QRectF(image.rect()).adjusted(6, 6, -6, -6), 12, 12);
    const QPointF centre(117, 64);
    p.setPen(QPen(kGold, 2));
    p.drawEllipse(centre, 34, 34);
    p.setPen(QPen(kGold, 1));
    p.drawEllipse(centre, 29, 29);
    // With radius 46 the long points reach across both rings, while the short ones, at 27.6, end
    // inside the inner ring of 29.
    compassRose(p, centre, 46, Qt::white, kGold);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(22);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The extra 1.5 is half the letter spacing of 3: the empty space after the last letter would
    // otherwise push the name that far left.
    p.drawPath(spacedText(kMaker, font, QPointF(117 + 1.5, 142)));
    return image;
}

// The maker's name in large letters with a small rose before it and a gold rule beneath.
QImage wordmark(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = size.height();
    const double rose = h * 0.38;
    // As large as the height allows, and no wider than the picture.
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setWeight(QFont::Bold);
    double pixels = h * 0.62;
    double textWidth = 0;
    // Shrinks the font in half-pixel steps until rose, gap and name fit in 94 percent of the
    // width; below 8 pixels it stops whatever the width. The pixel size is a whole number but the
    // spacing is not, so a step may tighten only the spacing. At 559 x 87 the name may take about
    // 437 pixels.
    for (;; pixels -= 0.5) {
        font.setPixelSize(static_cast<int>(std::lround(pixels)));
        font.setLetterSpacing(QFont::AbsoluteSpacing, pixels * 0.15);
        textWidth = QFontMetricsF(font).horizontalAdvance(kMaker);
        if (2 * rose + h * 0.25 + textWidth <= size.width() * 0.94 || pixels < 8)
            break;
    }
    const double total = 2 * rose + h * 0.25 + textWidth;
    const double left = (size.width() - total) / 2;
    compassRose(p, QPointF(left + rose, h * 0.47), rose, kGold, kDeepGold);
    const double textLeft = left + 2 * rose + h * 0.25;
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawPath(spacedText(kMaker, font, QPointF(textLeft + textWidth / 2, h * 0.70)));
    // The rule ends under the last letter, so the spacing after it is taken off. Its thickness
    // follows the height but never drops below 2 pixels.
    p.fillRect(QRectF(textLeft, h * 0.80, textWidth - pixels * 0.15, std::max(2.0, h * 0.045)), kGold);
    return image;
}

// Replaces an existing file. A short write counts as a failure just like a failed open, and both
// are reported here, so callers only need to stop.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "%s yazılamadı.\n", qUtf8Printable(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

QByteArray jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The alias puts each file under assets/ in the program's resources, while the path stays relative
// to the .qrc beside it. One arg() call fills both %1 places. Names go into the XML as they stand,
// so they must not contain characters such as & or <.
QByteArray resourceList(const QStringList& files) {
    QByteArray out = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n    <qresource prefix=\"/\">\n";
    for (const QString& f : files)
        out += QStringLiteral("        <file alias=\"assets/%1\">%1</file>\n").arg(f).toUtf8();
    out += "    </qresource>\n</RCC>\n";
    return out;
}

} // namespace

// Returns 0 on success, 1 when a folder or file can't be made, and 2 for a wrong argument count.
// It stops at the first failure, leaving the files written so far in place.
int main(int argc, char** argv) {
    // Has to happen before QGuiApplication is constructed, which picks the platform then.
    // Offscreen lets the tool run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "Kullanım: karvelo-assets ÇIKTI_KLASÖRÜ\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "%s klasörü açılamadı.\n", qUtf8Printable(QDir::toNativeSeparators(out.path())));
        return 1;
    }

    const citymap::City city(1);
    // The pictures are all encoded in memory before the first one is written, so an error while
    // drawing leaves no half-filled folder.
    QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("startmap.jpg"), jpeg(startMap(city))},
        {QStringLiteral("about.jpg"), jpeg(aboutMap(city))},
        {QStringLiteral("emblem.gif"), citymap::gifBytes(emblem())},
        {QStringLiteral("wordmark.gif"), citymap::gifBytes(wordmark(QSize(559, 87)))},
        {QStringLiteral("wordmark.jpg"), jpeg(wordmark(QSize(600, 110)))},
    };
    for (const assets::Icon& icon : assets::icons())
        files.append({icon.fileName, assets::icoBytes(icon.image)});

    QStringList names;
    for (const auto& [name, bytes] : files) {
        if (!writeFile(out.filePath(name), bytes))
            return 1;
        // Names are collected in writing order, and only after a successful write. The resource
        // list therefore holds the pictures and .ico files, but not itself or the desktop PNGs
        // below.
        names.append(name);
    }
    if (!writeFile(out.filePath(QStringLiteral("assets.qrc")), resourceList(names)))
        return 1;
    // The desktop's icons, by the icon theme's folders: hicolor/<size>x<size>/apps/karvelo.png.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The order matters: the folder must exist before the write, and save() must have filled
        // png before writeFile reads it.
        if (!QDir(out.path()).mkpath(folder) || !assets::desktopIcon(size).save(&buffer, "PNG") ||
            !writeFile(out.filePath(folder + QStringLiteral("/karvelo.png")), png))
            return 1;
    }
    // The 8 stands for assets.qrc and the seven desktop PNGs, which aren't in names. With 5
    // pictures and 15 icons the total is 28; adjust it when the list of sizes changes.
    std::fprintf(stderr, "%lld dosya yazıldı: %s\n", static_cast<long long>(names.size() + 8),
                 qUtf8Printable(QDir::toNativeSeparators(out.absolutePath())));
    return 0;
}
