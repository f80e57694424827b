#include "mapdb/namewindow.h"

#include "mapdb/dberror.h"
#include "mapdb/initialrange.h"

#include <QElapsedTimer>

#include <algorithm>

namespace karvelo::mapdb {

namespace {

// The places of a search counted before its window is shown: more than a screenful, so that the list's
// first page is whole at once. Where few names hold the terms, the first of them are enough once this many
// rungs are counted; none at all is only known at the end.
constexpr std::int64_t firstFound = 256;
constexpr size_t firstRungs = 64;
// However few the places found, the window opens after this long: a search whose words each most names
// hold, that together few or none do, is then counted on while the list is idle, like a broad one.
qint64 openingMs = 50;

} // namespace

void NameWindow::setOpeningMs(qint64 ms) {
    openingMs = ms;
}

std::unique_ptr<NameWindow> NameWindow::open(Engine& engine, const Statement& statement) {
    if (statement.form != Form::AllPlaces && statement.form != Form::PlacesOnSheet &&
        statement.form != Form::Search &&
        !(statement.form == Form::PlacesByLetter &&
          initialRange(std::get<PlacesByLetterArgs>(statement.args).letter)))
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
    m_inOrder = total;
    if (m_statement.form == Form::AllPlaces) {
        m_first = 0;
        m_count = total;
        return true;
    }
    if (searching()) {
        m_first = 0;
        m_count = 0;
        m_foundBefore.clear();
        m_foundBefore.reserve(m_ladder.size());
        QElapsedTimer opening;
        opening.start();
        while (!complete() && m_count < firstFound && (m_count == 0 || m_foundBefore.size() < firstRungs) &&
               !opening.hasExpired(openingMs))
            countMore(1);
        return true;
    }
    // A letter's places are one stretch of the order (initialrange.h): from the letter itself to the
    // first character after it.
    const InitialRange range = *initialRange(std::get<PlacesByLetterArgs>(m_statement.args).letter);
    m_first = rank(QString::fromUtf8(range.from));
    const std::int64_t end = range.below.isEmpty() ? total : rank(QString::fromUtf8(range.below));
    m_count = std::max<std::int64_t>(0, end - m_first);
    return true;
}

std::optional<size_t> NameWindow::indexOf(std::int64_t rung) const {
    const auto at = std::lower_bound(m_ladder.begin(), m_ladder.end(), rung,
                                     [](const NameRung& r, std::int64_t id) { return r.id < id; });
    if (at == m_ladder.end() || at->id != rung)
        return std::nullopt;
    return size_t(at - m_ladder.begin());
}

std::int64_t NameWindow::rank(const QString& name) {
    const NameOnLadder at = m_engine.locateName(name);
    // A rung this window has not seen: the ladder was cut again meanwhile, which changed() then tells.
    const std::optional<size_t> rung = indexOf(at.rung);
    return rung ? m_before[*rung] + at.before : m_first;
}

bool NameWindow::countMore(int rungs) {
    const std::int64_t before = m_count;
    for (; rungs > 0 && !complete(); --rungs) {
        const std::int64_t found = countIn(m_foundBefore.size());
        m_foundBefore.push_back(m_count);
        m_count += found;
    }
    return m_count != before;
}

std::int64_t NameWindow::countIn(size_t rung, const std::optional<QString>& before) {
    RowData rows;
    m_engine.read(statements::searchCountInRung(m_statement, m_ladder[rung].from, below(rung), before), rows);
    bool number = false;
    const qlonglong n = rows.data.size() == 1 && rows.rowids.size() == 1
                            ? rows.data[0].get(0).toLongLong(&number)
                            : qlonglong(-1);
    if (!number || n < 0)
        throw DbError(DbFailure::Statement, QStringLiteral("Yer adlarının dizini okunamadı."));
    return n;
}

size_t NameWindow::rungOfFound(std::int64_t at) const {
    // Among the rungs with as many found before them, the last: the one that holds the place.
    const auto after = std::upper_bound(m_foundBefore.begin(), m_foundBefore.end(), at);
    return size_t(std::max<std::ptrdiff_t>(0, (after - m_foundBefore.begin()) - 1));
}

std::int64_t NameWindow::positionOf(const QString& name) {
    if (searching()) {
        const std::optional<size_t> rung = indexOf(m_engine.locateName(name).rung);
        // Past the places counted so far (or on a rung cut since, which changed() then tells): the end.
        if (!rung || *rung >= m_foundBefore.size())
            return m_count;
        return std::clamp<std::int64_t>(m_foundBefore[*rung] + countIn(*rung, name), 0, m_count);
    }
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
    if (searching()) {
        if (n <= 0)
            return;
        // From the rung of the first row to the end of the rung of the last: no read runs past what was
        // counted, however few of the names there the search finds.
        const size_t from = rungOfFound(first);
        const size_t to = rungOfFound(first + n - 1);
        m_engine.read(statements::searchFromRung(m_statement, m_ladder[from].from, below(to),
                                                 first - m_foundBefore[from], n),
                      rows);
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
