/*
 * Turns a scan into sheet pictures and an overview in two stages: a plan of the reads, then the
 * decoding and cutting. plan() settles on one whole decode or on a list of blocks that each fit
 * the budget, and keeps its outcome in m_reads or m_problem, so problem() and cut() can be called
 * in either order and share one plan. cut() decodes each read into a band, draws the band's share
 * of the overview, scales each of its sheets and hands it to the caller. Grid rectangles are in
 * scan pixels throughout and are converted to band pixels just before cutting.
 */
#include "atlas/scancutter.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace karvelo::atlas {

namespace {

// For values of zero and above: with step 8, 1003 becomes 1000, and a multiple of the step stays
// as it is.
int alignDown(int value, int step) {
    return value / step * step;
}

// With step 8, 1003 becomes 1008 and 1008 stays 1008.
int alignUp(int value, int step) {
    return (value + step - 1) / step * step;
}

// A picture sharing the pixels of part of image (which must outlive it).
QImage viewOf(const QImage& image, const QRect& part) {
    // Needs a format of whole bytes per pixel; cut() converts any other band before it comes here.
    // The parent's bytesPerLine is passed on so that each row of the view skips the pixels outside
    // the part.
    const int bytesPerPixel = image.depth() / 8;
    return QImage(image.constScanLine(part.y()) + qsizetype(part.x()) * bytesPerPixel, part.width(),
                  part.height(), image.bytesPerLine(), image.format());
}

// Even at equal size the result is a deep copy, because the part may be a view whose pixels go
// away with the band.
QImage scaledTo(const QImage& part, QSize size) {
    return part.size() == size ? part.copy()
                               : part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

ScanCutter::ScanCutter(QString path, SheetGrid grid, qint64 budget)
    : m_path(std::move(path)), m_grid(std::move(grid)), m_budget(budget) {}

// Counts four bytes for each pixel left after the reduction: a clip of 8000 x 4000 at scale 4 is
// 2000 x 1000 pixels, 8,000,000 bytes. The first factor is widened so that the product is computed
// in 64 bits.
qint64 ScanCutter::bytesOf(const QRect& clip, int scale) const {
    return qint64(alignUp(clip.width(), scale) / scale) * (alignUp(clip.height(), scale) / scale) * 4;
}

// Gathers the sheets of rows row0 to row1 and columns column0 to column1, the ends excluded, and
// the clip that must be decoded for them.
ScanCutter::Read ScanCutter::readOf(int row0, int row1, int column0, int column1, int scale) const {
    Read read;
    read.scale = scale;
    for (int r = row0; r < row1; ++r)
        for (int c = column0; c < column1; ++c) {
            // The grid keeps its sheets row by row, so in 5 columns row 2, column 3 is sheet 13.
            const int index = r * m_grid.columns + c;
            read.sheets << index;
            read.covered |= m_grid.sheets[index].source;
        }
    // The decoder reduces only a part whose edges lie on multiples of the reduction; past the picture's
    // right or bottom edge it stops at the edge.
    const QRect& c = read.covered;
    // At scale 8, a covered part from x 1003 to 1503 gives a clip from 1000 to 1504, which is 63
    // reduced pixels wide.
    const int x0 = alignDown(c.x(), scale), y0 = alignDown(c.y(), scale);
    read.clip =
        QRect(x0, y0, alignUp(c.x() + c.width(), scale) - x0, alignUp(c.y() + c.height(), scale) - y0);
    return read;
}

// Does its work once; later calls return the remembered outcome, a failure included. False means
// that m_problem holds the reason.
bool ScanCutter::plan() {
    if (m_planned)
        return !m_problem;
    m_planned = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("Tarama açılamadı: %1.").arg(fileProblem(file));
        return false;
    }
    if (const auto why = inspectPicture(&file, m_info)) {
        m_problem = *why;
        return false;
    }
    // The grid's source rectangles were laid out for this size; on a scan of another size they
    // would cut the wrong places.
    if (m_info.size != m_grid.scan) {
        m_problem = QStringLiteral("Taramanın boyutu değişmiş.");
        return false;
    }
    const QRect whole(QPoint(0, 0), m_grid.scan);
    // A turned scan (its EXIF orientation) is read whole and turned upright: parts of it would lie
    // elsewhere in the file than on the map.
    if (m_info.kind() != PictureKind::Jpeg || m_info.progressive || m_info.turned) {
        if (auto why = wholeDecodeProblem(m_info, m_budget)) {
            m_problem = *why + QStringLiteral(" Parça parça yalnızca temel (baseline) JPEG taramalar "
                                              "okunabilir; taramayı JPEG olarak kaydedip yeniden deneyin.");
            return false;
        }
        Read read = readOf(0, m_grid.rows, 0, m_grid.columns, 1);
        // The clip readOf gives is the union of the sheets; it is widened to the whole scan so
        // that cut() sets no clip rectangle for this read.
        read.clip = whole;
        m_reads = {read};
        return true;
    }

    // The largest reduction that still leaves every sheet and the overview at least their stored size.
    const double cellWidth = double(m_grid.scan.width()) / m_grid.columns;
    const double cellHeight = double(m_grid.scan.height()) / m_grid.rows;
    // Tries 8, 4, 2 and then 1. For cells 2000 wide and sheets 600 wide, 8 leaves 250 and 4 leaves
    // 500, both too few, so 2 with its 1000 is taken if the heights and the overview allow it.
    int scale = 8;
    while (scale > 1 &&
           (cellWidth / scale < m_grid.sheetSize.width() || cellHeight / scale < m_grid.sheetSize.height() ||
            double(m_grid.scan.width()) / scale < m_grid.overviewSize.width() ||
            double(m_grid.scan.height()) / scale < m_grid.overviewSize.height()))
        scale /= 2;

    // Walks the same blocks as the loop that fills m_reads below; the two must divide the grid
    // alike, or a read over the budget could slip in.
    const auto fits = [&](int rows, int columns) {
        for (int r = 0; r < m_grid.rows; r += rows)
            for (int c = 0; c < m_grid.columns; c += columns) {
                const Read read = readOf(r, std::min(r + rows, m_grid.rows), c,
                                         std::min(c + columns, m_grid.columns), scale);
                if (bytesOf(read.clip, scale) > m_budget)
                    return false;
            }
        return true;
    };
    int rows = m_grid.rows, columns = m_grid.columns;
    // Halves rounding up, so 7 rows go to 4, 2 and 1. Columns are split only when single rows are
    // still too large.
    while (rows > 1 && !fits(rows, columns))
        rows = (rows + 1) / 2;
    while (columns > 1 && !fits(rows, columns))
        columns = (columns + 1) / 2;
    if (!fits(rows, columns)) {
        m_problem = QStringLiteral("Bir pafta, taramanın %1 MB sınırında okunamayacak kadar büyük. "
                                   "Daha çok satır ve sütun ya da daha küçük bir --sheet-size seçin.")
                        .arg(m_budget >> 20);
        return false;
    }
    // Blocks run from the top row down and from left to right, which sets the order in which cut()
    // hands out the sheets.
    for (int r = 0; r < m_grid.rows; r += rows)
        for (int c = 0; c < m_grid.columns; c += columns)
            m_reads << readOf(r, std::min(r + rows, m_grid.rows), c, std::min(c + columns, m_grid.columns),
                              scale);
    return true;
}

std::optional<QString> ScanCutter::problem() {
    plan();
    return m_problem;
}

QImage ScanCutter::cut(const std::function<void(const GridSheet&, QImage&&)>& sheet,
                       const Progress& progress) {
    if (!plan())
        throw Failure(*m_problem);
    const QString stage = QStringLiteral("Tarama paftalara bölünüyor");
    const qint64 total = m_grid.sheets.size();
    qint64 done = 0;
    step(progress, stage, done, total);

    QImage overview(m_grid.overviewSize, QImage::Format_RGB32);
    // White stays wherever no band is drawn, and shows through where a band has transparent
    // pixels.
    overview.fill(Qt::white);
    const double toOverviewX = double(m_grid.overviewSize.width()) / m_grid.scan.width();
    const double toOverviewY = double(m_grid.overviewSize.height()) / m_grid.scan.height();
    const QRect whole(QPoint(0, 0), m_grid.scan);

    for (const Read& read : std::as_const(m_reads)) {
        QImageReader reader(m_path);
        // The format is taken from the file's bytes, whatever its name ends in.
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        // The limit is in whole megabytes. Rounding up keeps a budget below one megabyte from
        // becoming 0, which Qt takes as no limit.
        reader.setAllocationLimit(int((m_budget + (1 << 20) - 1) >> 20));
        if (read.clip != whole)
            reader.setClipRect(read.clip);
        if (read.scale > 1)
            reader.setScaledSize(read.clip.size() / read.scale);
        QImage band;
        {
            // A scan cut short or damaged decodes "fine" with its missing part grey: the decoder's
            // warning is the only sign, and it ends the build.
            const DecoderWarnings warnings;
            band = reader.read();
            if (band.isNull() || warnings.any())
                throw Failure(QStringLiteral("Tarama: ") + decodeFailure(reader.error(), warnings.any()));
        }
        // viewOf() needs whole bytes per pixel, so a 1-bit picture, for example, becomes RGB32;
        // 8-bit grey can stay as it is.
        if (band.format() != QImage::Format_RGB32 && band.format() != QImage::Format_ARGB32 &&
            band.format() != QImage::Format_Grayscale8)
            band.convertTo(band.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        m_largestRead = std::max(m_largestRead, qint64(band.width()) * band.height());

        // The band holds the part of the clip inside the scan, at the decoder's reduction.
        const QRect inside = read.clip.intersected(whole);
        // Taken from the band's real size, so the mapping holds whatever rounding the decoder did
        // at the scan's edge.
        const double sx = double(band.width()) / inside.width();
        const double sy = double(band.height()) / inside.height();
        // Rounds both edges instead of the width, so neighbouring sheets meet without a gap. At sx
        // 0.25, a sheet from 1002 to 1502 in a part starting at 1000 covers band pixels 1 up to
        // 126. A part is kept at least one pixel wide and high before it is cut to the band.
        const auto inBand = [&](const QRect& r) {
            const int x0 = int(std::lround((r.x() - inside.x()) * sx));
            const int y0 = int(std::lround((r.y() - inside.y()) * sy));
            const int x1 = int(std::lround((r.x() + r.width() - inside.x()) * sx));
            const int y1 = int(std::lround((r.y() + r.height() - inside.y()) * sy));
            return QRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)).intersected(band.rect());
        };

        const QRect& c = read.covered;
        const int ox0 = int(std::lround(c.x() * toOverviewX)), oy0 = int(std::lround(c.y() * toOverviewY));
        const int ox1 = int(std::lround((c.x() + c.width()) * toOverviewX));
        const int oy1 = int(std::lround((c.y() + c.height()) * toOverviewY));
        // A block that rounds to nothing in the overview is left out.
        if (ox1 > ox0 && oy1 > oy0) {
            QPainter painter(&overview);
            painter.drawImage(ox0, oy0, scaledTo(viewOf(band, inBand(c)), QSize(ox1 - ox0, oy1 - oy0)));
        }

        for (int index : read.sheets) {
            const GridSheet& g = m_grid.sheets[index];
            QImage picture = scaledTo(viewOf(band, inBand(g.source)), m_grid.sheetSize);
            picture.setDotsPerMeterX(printDotsPerMeter);
            picture.setDotsPerMeterY(printDotsPerMeter);
            // The callback gets a picture with its own pixels and may keep it after the band is
            // gone; progress counts the sheet once the callback has returned.
            sheet(g, std::move(picture));
            step(progress, stage, ++done, total);
        }
    }
    overview.setDotsPerMeterX(printDotsPerMeter);
    overview.setDotsPerMeterY(printDotsPerMeter);
    return overview;
}

} // namespace karvelo::atlas
