/*
 * Turns pictures typed as rows of sixteen letters into 16 x 16 images, and turns images into the
 * bytes of .ico files. Each letter becomes a pixel through one colour table, which the larger
 * desktop icon reads too, so both share their colours. A mistyped letter or a row of the wrong
 * length throws std::logic_error while the picture is being built, before a caller gets an image.
 * The first entry of the list is the city square, and the desktop icon at 16 pixels relies on that
 * position. Encoding is separate from drawing and accepts other image sizes as well.
 */
#include "icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <stdexcept>

namespace karvelo::assets {

namespace {

// Looks the letter up in a table built on the first call and kept for later ones. Case matters:
// 'y' is yellow while 'Y' is ochre. A letter outside the table throws instead of falling back to a
// default colour, so a typing slip in a picture shows up at once.
QRgb colourOf(char c) {
    static const QHash<char, QRgb> colours{
        {'.', qRgba(0, 0, 0, 0)},      // transparent
        {'k', qRgb(0x10, 0x10, 0x10)}, // black
        {'d', qRgb(0x48, 0x48, 0x48)}, // dark grey
        {'g', qRgb(0x80, 0x80, 0x80)}, // grey
        {'G', qRgb(0xc4, 0xc4, 0xc4)}, // light grey
        {'w', qRgb(0xff, 0xff, 0xff)}, // white
        {'B', qRgb(0x0c, 0x2c, 0x74)}, // dark blue
        {'b', qRgb(0x1f, 0x5a, 0xc8)}, // blue
        {'l', qRgb(0x78, 0xaa, 0xee)}, // light blue
        {'c', qRgb(0xd6, 0xea, 0xff)}, // glass
        {'y', qRgb(0xf7, 0xc8, 0x1e)}, // yellow
        {'Y', qRgb(0xa8, 0x78, 0x00)}, // ochre
        {'r', qRgb(0x9c, 0x16, 0x16)}, // dark red
        {'R', qRgb(0xe0, 0x2c, 0x2c)}, // red
        {'n', qRgb(0x20, 0x90, 0x3a)}, // green
        {'o', qRgb(0x8a, 0x5a, 0x2b)}, // brown
    };
    const auto found = colours.constFind(c);
    if (found == colours.cend())
        throw std::logic_error("unknown icon colour");
    return *found;
}

// Letter x of row y becomes pixel (x, y), with row 0 at the top. A new QImage has undefined
// contents, so the loops must set each pixel, transparent ones included.
QImage fromRows(const QList<const char*>& rows) {
    if (rows.size() != 16)
        throw std::logic_error("an icon has 16 rows");
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        // The length is counted up to the terminating zero, so a row one letter short is caught
        // before row[x] is read.
        const QByteArray row(rows[y]);
        if (row.size() != 16)
            throw std::logic_error("an icon row has 16 pixels");
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, colourOf(row[x]));
    }
    return image;
}

// A button's triangle pointing up; the other directions are the same one turned.
const QList<const char*> kUp{
    "................", "................", "................", "................",
    ".......kk.......", "......kGgk......", ".....kGGggk.....", "....kGGGgggk....",
    "...kGGGGggggk...", "..kGGGGGgggggk..", ".kkkkkkkkkkkkkk.", "................",
    "................", "................", "................", "................",
};

// Works backwards: for each target pixel it finds the pixel of the up picture that lands there, so
// no target is left unset. The tip at (7, 4) moves to (11, 7) for right, (7, 11) for down and (4,
// 7) for left. Other values of quarterTurns give a plain copy.
QImage turned(const QImage& up, int quarterTurns) {
    QImage out(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int sx = x, sy = y;
            switch (quarterTurns) {
            case 1: // right: the up picture turned clockwise
                sx = y;
                sy = 15 - x;
                break;
            // Down and left are mirrorings, not rotations: down flips top to bottom, left swaps x
            // and y. This keeps the light half of the triangle on the left or at the top in all
            // four arrows.
            case 2: // down
                sx = x;
                sy = 15 - y;
                break;
            case 3: // left
                sx = y;
                sy = x;
                break;
            default:
                break;
            }
            out.setPixel(x, y, up.pixel(sx, sy));
        }
    return out;
}

// Three short lines to the right, as in a list.
QImage withLines(QList<const char*> rows) {
    // The lines are painted over the finished picture and replace whatever it holds in rows 5, 8
    // and 11 from column 9 on. Only columns 0 to 8 are fully free for the symbol itself.
    QImage image = fromRows(rows);
    for (int y : {5, 8, 11})
        for (int x = 9; x < 16; ++x)
            image.setPixel(x, y, colourOf('d'));
    return image;
}

} // namespace

// Paints the pictures afresh on each call. main writes every entry under its fileName and lists it
// in the resource file, so a new entry needs no change there, while a repeated name would
// overwrite the earlier file.
QList<Icon> icons() {
    QList<Icon> out;
    // A square of the city map: yellow land, white streets, a blue river with two bridges.
    out.append({QStringLiteral("karvelo.ico"),
                fromRows({"BBBBBBBBBBBBBBBB", "ByyywyyyyybbwyyB", "ByyywyyyyybbwyyB", "ByyywyyyybbywyyB",
                          "ByyywyyyybbywyyB", "BwwwwwwwwwwwwwwB", "ByyywyyybbyywyyB", "ByyywyybbyyywyyB",
                          "ByyywyybbyyywyyB", "ByyywybbyyyywyyB", "BwwwwwwwwwwwwwwB", "ByyywbbyyyyywyyB",
                          "ByyywbbyyyyywyyB", "ByyybbyyyyyywyyB", "ByyybbyyyyyywyyB", "BBBBBBBBBBBBBBBB"})});
    out.append({QStringLiteral("info.ico"),
                fromRows({".....BBBBBB.....", "...BBllllbbBB...", "..BllbbbbbbbbB..", ".BlbbbbwwbbbbbB.",
                          ".BbbbbbwwbbbbbB.", "BbbbbbbbbbbbbbbB", "BbbbbwwwwbbbbbbB", "BbbbbbbwwbbbbbbB",
                          "BbbbbbbwwbbbbbbB", "BbbbbbbwwbbbbbbB", "BbbbbbbwwbbbbbbB", ".BbbbbbwwbbbbbB.",
                          ".BbbbwwwwwwbbbB.", "..BbbbbbbbbbbB..", "...BBbbbbbbBB...", ".....BBBBBB....."})});
    out.append({QStringLiteral("list.ico"),
                fromRows({"................", ".bbbg...........", ".bbbg.ddddddddd.", ".bbbg...........",
                          ".gggg...........", "................", ".rrrg...........", ".rrrg.ddddddddd.",
                          ".rrrg...........", ".gggg...........", "................", ".yyyg...........",
                          ".yyyg.ddddddddd.", ".yyyg...........", ".gggg...........", "................"})});
    // Each arm has its own colour, and the four meet in a black 2 x 2 block at columns and rows 7
    // and 8, the middle of an even-sized picture.
    out.append({QStringLiteral("arrows4.ico"),
                fromRows({".......RR.......", "......RRRR......", ".....RRRRRR.....", ".......RR.......",
                          ".......RR.......", "..y....RR....n..", ".yy....RR....nn.", "yyyyyyykknnnnnnn",
                          "yyyyyyykknnnnnnn", ".yy....bb....nn.", "..y....bb....n..", ".......bb.......",
                          ".......bb.......", ".....bbbbbb.....", "......bbbb......", ".......bb......."})});
    out.append({QStringLiteral("rename.ico"),
                fromRows({"................", "................", ".....bbbbb......", "...bbbbbbbbb....",
                          "..bbb.....bbb...", "..bb.......bb...", "..bb.......bb...", "..bb.......bb...",
                          "..bb.....bbbbbb.", "..........bbbb..", "...........bb...", "................",
                          "................", ".........kkkkkk.", "................", "................"})});
    // One image is both the up icon and the source of the other three, so an edit to kUp changes
    // all four.
    const QImage up = fromRows(kUp);
    out.append({QStringLiteral("up.ico"), up});
    out.append({QStringLiteral("right.ico"), turned(up, 1)});
    out.append({QStringLiteral("down.ico"), turned(up, 2)});
    out.append({QStringLiteral("left.ico"), turned(up, 3)});
    out.append({QStringLiteral("add.ico"),
                withLines({"................", "................", "................", "................",
                           "..YYYY..........", "..YyyY..........", "YYYyyYYY........", "YyyyyyyY........",
                           "YyyyyyyY........", "YYYyyYYY........", "..YyyY..........", "..YYYY..........",
                           "................", "................", "................", "................"})});
    out.append({QStringLiteral("delete.ico"),
                withLines({"................", "................", "................", "................",
                           "................", "................", "YYYYYYYY........", "YyyyyyyY........",
                           "YyyyyyyY........", "YYYYYYYY........", "................", "................",
                           "................", "................", "................", "................"})});
    out.append({QStringLiteral("search.ico"),
                fromRows({"................", ".BBBBBBBB.......", ".BbbbbbbB.......", ".BbllllbB.......",
                          ".BbbbbbbB.......", ".BbbbbbbB.......", ".BbbbbbbBkkk....", ".Bbbbbbbkccck...",
                          ".Bbbbbbkccccck..", ".Bbbbbbkccccck..", ".Bbbbbbkccccck..", ".Bbbbbbbkccck...",
                          ".BwwwwwwBkkkdd..", ".BBBBBBBB....dd.", "..............dd", "...............d"})});
    // The lens rows that make the sign: zoomTop and zoomSide are blue at columns 5 and 6, zoomBar
    // from column 3 to 8.
    const char* zoomTop = ".kcccBBccck.....";
    const char* zoomSide = "kccccBBcccck....";
    const char* zoomBar = "kccBBBBBBcck....";
    const char* plainTop = ".kcccccccck.....";
    const char* plainSide = "kcccccccccck....";
    // Rows 5 and 6 hold the bar in both icons. With plus set, rows 3, 4, 7 and 8 add the upright,
    // giving a cross six pixels wide and six high; without it the bar alone reads as a minus.
    const auto glass = [&](bool plus) {
        return fromRows({"....kkkk........", "..kkcccckk......", ".kcccccccck.....",
                         plus ? zoomTop : plainTop, plus ? zoomSide : plainSide, zoomBar, zoomBar,
                         plus ? zoomSide : plainSide, plus ? zoomTop : plainTop, ".kcccccccck.....",
                         "..kkcccckkdd....", "....kkkk..ddd...", "...........ddd..", "............ddd.",
                         ".............ddd", "..............dd"});
    };
    out.append({QStringLiteral("zoomin.ico"), glass(true)});
    out.append({QStringLiteral("zoomout.ico"), glass(false)});
    out.append({QStringLiteral("print.ico"),
                fromRows({"................", "....kkkkkkkk....", "....kwwwwwwk....", "....kwddddwk....",
                          "....kwwwwwwk....", "..kkkkkkkkkkkk..", ".kGGGGGGGGGGGGk.", ".kGGGGGGGGGnnGk.",
                          ".kggggggggggggk.", ".kggggggggggggk.", ".kkkkkkkkkkkkkk.", "...kwwwwwwwwk...",
                          "...kwddddddwk...", "...kwwwwwwwwk...", "...kkkkkkkkkk...", "................"})});
    return out;
}

// Appends the file front to back: a 6-byte header, one 16-byte directory entry, a 40-byte bitmap
// header, the colour rows, then the mask rows. Sizes and offsets are worked out beforehand,
// because they are written ahead of the data they describe. A 16 x 16 picture gives 22 + 40 + 1024
// + 64 = 1150 bytes.
QByteArray icoBytes(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // A mask row takes one bit per pixel, rounded up to a multiple of four bytes: width 16 gives 4
    // bytes, width 33 gives 8.
    const int maskStride = ((w + 31) / 32) * 4;
    const int pixelBytes = w * h * 4, maskBytes = maskStride * h;
    QByteArray out;
    const auto put16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    const auto put32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    // The directory: one picture.
    put16(0);
    put16(1);
    put16(1);
    // The size field is a single byte, so 256 is stored as 0.
    out.append(static_cast<char>(w >= 256 ? 0 : w));
    out.append(static_cast<char>(h >= 256 ? 0 : h));
    out.append('\0');
    out.append('\0');
    put16(1);
    put16(32);
    // The length covers the bitmap header, colours and mask. The offset after it, 22, is where the
    // bitmap header starts: 6 + 16 bytes.
    put32(static_cast<quint32>(40 + pixelBytes + maskBytes));
    put32(22);
    // The bitmap header: the height counts the colour rows and the mask rows.
    put32(40);
    put32(static_cast<quint32>(w));
    put32(static_cast<quint32>(h * 2));
    put16(1);
    put16(32);
    put32(0);
    put32(static_cast<quint32>(pixelBytes + maskBytes));
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // Bitmap rows run from the bottom up, and each pixel goes out as blue, green, red, alpha.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            out.append(static_cast<char>(qBlue(p)));
            out.append(static_cast<char>(qGreen(p)));
            out.append(static_cast<char>(qRed(p)));
            out.append(static_cast<char>(qAlpha(p)));
        }
    // The mask follows in the same bottom-up order. A set bit means transparent, and the leftmost
    // pixel is the highest bit: x = 9 sets 0x40 in byte 1. Alpha has to be cut to yes or no here,
    // at 128; the padding bytes stay zero.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(image.pixel(x, y)) < 128)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

QImage desktopIcon(int size) {
    if (size == 16)
        return icons().first().image;
    // In the 16-pixel picture's units: a navy frame, yellow land, two white streets each way and the blue
    // river running down from the top right with its bridges.
    QImage image(size, size, QImage::Format_ARGB32);
    // A new image is undefined, and the corners outside the rounded square are never painted, so
    // they must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates run from 0 to 16 whatever the size; at 256 one unit is 16 pixels.
    p.scale(size / 16.0, size / 16.0);
    QPainterPath square;
    square.addRoundedRect(QRectF(0.5, 0.5, 15, 15), 1.6, 1.6);
    p.fillPath(square, QColor(colourOf('y')));
    p.save();
    // The river and streets run right to the picture's edge, and the clip trims them to the
    // rounded corners.
    p.setClipPath(square);
    p.setPen(QPen(QColor(colourOf('b')), 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(11.6, 0), QPointF(4.6, 16));
    p.setPen(QPen(QColor(colourOf('w')), 1.0, Qt::SolidLine, Qt::FlatCap));
    // Streets are painted after the river, so they cross it as bridges. Their positions are the
    // centres of rows 5 and 10 and, below, columns 4 and 12, where the 16-pixel picture has its
    // white lines.
    for (const double at : {5.5, 10.5}) {
        p.drawLine(QPointF(0, at), QPointF(16, at));
    }
    for (const double at : {4.5, 12.5})
        p.drawLine(QPointF(at, 0), QPointF(at, 16));
    // The clip has to go before the frame is drawn: the one-unit line is centred on the square's
    // edge, and its outer half would be cut away.
    p.restore();
    p.setPen(QPen(QColor(colourOf('B')), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(square);
    return image;
}

} // namespace karvelo::assets
