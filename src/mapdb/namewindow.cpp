#include "mapdb/namewindow.h"

#include "mapdb/dberror.h"
#include "mapdb/initialrange.h"

#include <algorithm>

namespace karvelo::mapdb {

std::unique_ptr<NameWindow> NameWindow::open(Engine& engine, const Statement& statement) {
    if (statement.form != Form::AllPlaces && statement.form != Form::PlacesOnSheet &&
        !(statement.form == Form::PlacesByLetter && initialRange(statement.args.value(0).toString())))
        return nullptr;
    std::unique_ptr<NameWindow> window(new NameWindow(engine, statement));
    if (!window->measure())
        return nullptr;
    return window;
}

bool NameWindow::measure() {
    // The mark first: a change that comes between makes the window older than its mark, never newer.
    m_mark = m_engine.changeMark();
    if (m_statement.form == Form::PlacesOnSheet) {
        // One sheet's places are one stretch of the sheet index, counted there: as many as the sheet holds,
        // whatever the atlas's size.
        m_first = 0;
        m_count = m_engine.countOnSheet(sheet(), std::nullopt);
        return true;
    }
    std::optional<std::vector<NameRung>> ladder = m_engine.nameLadder();
    if (!ladder || ladder->empty())
        return false;
    m_ladder = std::move(*ladder);
    m_before.assign(m_ladder.size(), 0);
    std::int64_t total = 0;
    for (size_t r = 0; r < m_ladder.size(); ++r) {
        // A count below nothing is a damaged ladder: the positions would mean nothing, so the list is
        // read whole (the next build of the index cuts the ladder again).
        if (m_ladder[r].places < 0)
            return false;
        m_before[r] = total;
        total += m_ladder[r].places;
    }
    if (m_statement.form == Form::AllPlaces) {
        m_first = 0;
        m_count = total;
        return true;
    }
    // A letter's places are one stretch of the order (initialrange.h): from the letter itself to the
    // first character after it.
    const InitialRange range = *initialRange(m_statement.args.value(0).toString());
    m_first = rank(QString::fromUtf8(range.from));
    const std::int64_t end = range.below.isEmpty() ? total : rank(QString::fromUtf8(range.below));
    m_count = std::max<std::int64_t>(0, end - m_first);
    return true;
}

std::int64_t NameWindow::rank(const QString& name) {
    const NameOnLadder at = m_engine.locateName(name);
    const auto rung = std::lower_bound(m_ladder.begin(), m_ladder.end(), at.rung,
                                       [](const NameRung& r, std::int64_t id) { return r.id < id; });
    // A rung this window has not seen: the ladder was cut again meanwhile, which changed() then tells.
    if (rung == m_ladder.end() || rung->id != at.rung)
        return m_first;
    return m_before[size_t(rung - m_ladder.begin())] + at.before;
}

std::int64_t NameWindow::positionOf(const QString& name) {
    if (m_statement.form == Form::PlacesOnSheet)
        return std::clamp<std::int64_t>(m_engine.countOnSheet(sheet(), name), 0, m_count);
    return std::clamp<std::int64_t>(rank(name) - m_first, 0, m_count);
}

void NameWindow::read(std::int64_t first, int n, RowData& rows) {
    first = std::clamp<std::int64_t>(first, 0, m_count);
    n = int(std::min<std::int64_t>(n, m_count - first));
    if (m_statement.form == Form::PlacesOnSheet) {
        m_engine.read(statements::placesOnSheetFrom(sheet(), first, std::max(n, 0)), rows);
        return;
    }
    const std::int64_t at = m_first + first;
    // The last rung that starts at or before the position; the read runs on into the next rungs.
    const auto after = std::upper_bound(m_before.begin(), m_before.end(), at);
    const size_t rung = size_t(std::max<std::ptrdiff_t>(0, (after - m_before.begin()) - 1));
    m_engine.read(statements::placesFromRung(m_ladder[rung], at - m_before[rung], std::max(n, 0)), rows);
}

bool NameWindow::changed() {
    const std::optional<QByteArray> mark = m_engine.changeMark();
    if (!mark || mark == m_mark)
        return false;
    if (!measure())
        throw DbError(DbFailure::Statement, QStringLiteral("Yer adlarının dizini okunamadı."));
    return true;
}

} // namespace karvelo::mapdb
