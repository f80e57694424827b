#pragma once

#include "atlas/pictures.h"
#include "atlas/progress.h"
#include "atlas/sheetgrid.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace karvelo::atlas {

// Cuts a scanned map into the sheets of a grid and the overview, reading the scan part by part so that
// no read takes more than budget bytes. A baseline JPEG is read in bands of whole sheet rows (or of a
// few sheets when one row is too wide), at a half, a quarter or an eighth of its size where the sheets
// are that much smaller anyway; the JPEG decoder goes through it line by line and keeps only the band.
// Every other format (and a progressive JPEG) can only be decoded whole, so it is read only when the
// whole picture fits the budget.
class ScanCutter {
public:
    ScanCutter(QString path, SheetGrid grid, qint64 budget = decodeBudget);

    // Why the scan cannot be cut so (unreadable, too large for its format, a sheet too large to read
    // within the budget); reads the header only.
    std::optional<QString> problem();

    // Hands each sheet of the grid, at the grid's sheet size and 96 pixels per inch, to sheet, band by band
    // from the top, and gives the overview. Throws Failure when a part of the scan cannot be read.
    QImage cut(const std::function<void(const GridSheet&, QImage&&)>& sheet, const Progress& progress = {});

    // The most pixels one read held, and how many reads there were.
    qint64 largestRead() const { return m_largestRead; }
    int reads() const { return static_cast<int>(m_reads.size()); }

private:
    struct Read {
        QRect
            clip; // in the scan's pixels, on multiples of the scale; may reach past the right or bottom edge
        int scale = 1;     // 1, 2, 4 or 8: the decoder's reduction
        QList<int> sheets; // indexes into the grid's sheets
        QRect covered;     // the union of those sheets' parts of the scan
    };
    bool plan();
    qint64 bytesOf(const QRect& clip, int scale) const;
    Read readOf(int row0, int row1, int column0, int column1, int scale) const;

    QString m_path;
    SheetGrid m_grid;
    qint64 m_budget;
    PictureInfo m_info;
    std::optional<QString> m_problem;
    bool m_planned = false;
    QList<Read> m_reads;
    qint64 m_largestRead = 0;
};

} // namespace karvelo::atlas
