// Where labels sit, and the names of the districts and the water.

#include "citymap/cityplan.h"

#include <algorithm>
#include <cmath>

namespace karvelo::citymap {

namespace plan {

// Chooses where a label sits: well inside one sheet, near the middle of the road.
std::optional<Anchor> Builder::bestAnchor(const std::vector<Anchor>& anchors, double length, double size,
                                          const QRectF* within) {
    std::optional<Anchor> best;
    double bestScore = -1e18;
    // The index halfway along the list, so 5 anchors give 2 and 4 give 1.5. In an even list the
    // two central anchors tie and the earlier one wins, because only a strictly better score
    // replaces the best. An empty list never enters the loop and returns no anchor.
    const double middle = (anchors.size() - 1) / 2.0;
    for (size_t k = 0; k < anchors.size(); ++k) {
        const Anchor& a = anchors[k];
        const int sheet = sheetAt(a.at);
        if (sheet == 0)
            continue;
        const QRectF cellRect = sheetCell(sheet);
        if (within && !within->contains(a.at))
            continue;
        const double rad = a.angle * kPi / 180;
        // Half the width and height of the upright box around the turned text. Text 60 long and 6
        // high at angle 0 gives 30 and 3; at 90 degrees the two swap.
        const double hx = std::abs(std::cos(rad)) * length / 2 + std::abs(std::sin(rad)) * size / 2;
        const double hy = std::abs(std::sin(rad)) * length / 2 + std::abs(std::cos(rad)) * size / 2;
        // The smallest gap between that box and the four sides of the sheet, negative once the
        // text sticks out.
        const double room = std::min({a.at.x() - hx - cellRect.left(), cellRect.right() - a.at.x() - hx,
                                      a.at.y() - hy - cellRect.top(), cellRect.bottom() - a.at.y() - hy});
        // With 4 units of room or more the first term is zero and only the distance from the
        // middle counts. A missing unit costs as much as 100 places along the list: room 3 on the
        // middle anchor scores -100, room 10 two places away scores -2. A poor fit is still a
        // candidate, so an anchor comes back whenever one passes the two tests above.
        const double score = std::min(room - 4, 0.0) * 100 - std::abs(double(k) - middle);
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    return best;
}

void Builder::addLabel(const QString& text, QPointF at, double angle, LabelStyle style) {
    // A point on no sheet gets number 0, and its label is silently dropped.
    const int sheet = sheetAt(at);
    if (sheet != 0)
        m_model.labels.push_back({text, at, angle, style, sheet});
}

void Builder::labelAvenue(const QString& name, const std::vector<Anchor>& anchors) {
    const double length = estimatedTextLength(name, LabelStyle::Avenue);
    for (int row = kFirstRow; row <= kLastRow; ++row)
        for (int column = kFirstColumn; column <= kLastColumn; ++column) {
            // Sheet numbers are the row times 100 plus the column, so row 7 and column 3 make 703.
            // Asking bestAnchor once per sheet gives an avenue at most one label on each.
            const QRectF cellRect = sheetCell(row * 100 + column);
            const auto a = bestAnchor(anchors, length, labelFontSize(LabelStyle::Avenue), &cellRect);
            if (a)
                addLabel(name, a->at, a->angle, LabelStyle::Avenue);
        }
}

// --- names of districts and water -------------------------------------------------------------

void Builder::labelDistricts() {
    std::vector<QPointF> onOverview;
    for (const auto& [at, name] : m_districts) {
        addLabel(name, at, 0, LabelStyle::District);
        // On the overview: mid-row, clear of the sheet numbers, and wholly inside the picture.
        const double half = name.size() * 60.0 / 2;
        // Counted from 0 at the top, unlike the rows in sheet numbers. A district at y 1200 falls
        // in row 2, and its overview label goes to 2.55 * 515 = 1313.25.
        const int row = static_cast<int>(at.y() / kSheetHeight);
        const QPointF spot(std::clamp(at.x(), half + 60, kWorldWidth - half - 60),
                           (row + 0.55) * kSheetHeight);
        bool apart = margin(spot) > 60;
        // Spots of one row share the same y, so a difference above 1 means another row. Within a
        // row the centres must lie more than the new name's width plus 900 apart.
        for (const QPointF& o : onOverview)
            apart = apart && (std::abs(o.y() - spot.y()) > 1 || std::abs(o.x() - spot.x()) > 2 * half + 900);
        // Earlier districts take the nine places first. The label is pushed directly because
        // addLabel would choose a sheet from the position and never the overview.
        if (apart && onOverview.size() < 9) {
            onOverview.push_back(spot);
            m_model.labels.push_back({name, spot, 0, LabelStyle::District, kOverviewSheet});
        }
    }
}

void Builder::labelWater() {
    const QString river = QStringLiteral("KIRKGÖZ ÇAYI");
    // The step is two sheet heights, so the labels at 300, 1330 and 2360 fall in every other row.
    // The walk ends early once the river comes within 200 of the coast.
    for (double y = 300; y < kWorldHeight; y += 1030) {
        const double x = riverX(y);
        if (coastMargin(QPointF(x, y)) < 200)
            break;
        addLabel(river, QPointF(x, y),
                 uprightAngle(QPointF(riverX(y - 30), y - 30), QPointF(riverX(y + 30), y + 30)),
                 LabelStyle::Water);
    }
    const double riverLabelY = 4.3 * kSheetHeight;
    m_model.labels.push_back(
        {river, QPointF(riverX(riverLabelY) + 560, riverLabelY), 0, LabelStyle::Water, kOverviewSheet});
    const QString bay = QStringLiteral("TELMORA KÖRFEZİ");
    for (double x : {1900.0, 3900.0, bayX()}) {
        // Just below the middle of the water between the coast and the bottom edge. A coast at
        // 2800 leaves 290 of sea and puts the name at 2965; with 160 or less it is left out.
        const double y = (coastY(x) + kWorldHeight) / 2 + 20;
        if (kWorldHeight - coastY(x) > 160)
            addLabel(bay, QPointF(x, y), 0, LabelStyle::Sea);
    }
    m_model.labels.push_back(
        {bay, QPointF(bayX(), (coastY(bayX()) + kWorldHeight) / 2), 0, LabelStyle::Sea, kOverviewSheet});
}

} // namespace plan

double labelFontSize(LabelStyle style) {
    switch (style) {
    case LabelStyle::Street:
        return 5.2;
    case LabelStyle::Avenue:
        return 6.0;
    case LabelStyle::Poi:
        return 4.8;
    case LabelStyle::District:
        return 10.0;
    case LabelStyle::Water:
        return 6.5;
    case LabelStyle::Sea:
        return 13.0;
    }
    return 5.0;
}

double estimatedTextLength(const QString& text, LabelStyle style) {
    // The factors are average character widths as a share of the font size. Ten characters of a
    // street name come to 10 * 0.62 * 5.2 = 32.24 units, which bestAnchor takes as the length.
    const double perCharacter = style == LabelStyle::District ? 0.95 : style == LabelStyle::Sea ? 0.8 : 0.62;
    return text.size() * perCharacter * labelFontSize(style);
}

} // namespace karvelo::citymap
