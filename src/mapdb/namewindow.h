#pragma once

#include "mapdb/engine.h"
#include "mapdb/statements.h"

#include <QByteArray>
#include <QtGlobal>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace karvelo::mapdb {

// A window onto the name index: the places of the whole order, or of one letter's stretch of it, read a
// page at a time from any position, without the rest. Its count comes from the engine's ladder
// (engine.h), which every writing transaction keeps current; a page is one keyset read from the rung that
// holds its first row, whatever the atlas's size. The places of one sheet are a stretch of the sheet
// index instead, counted and read there: their cost is the sheet's size, not the atlas's. The rows, their
// order and their count are those the list statement itself gives.
//
// A search's places are the name order filtered by its terms. The window counts them a rung at a time and
// keeps each rung's count of them; a page is read from the rung that holds its first row, as above. It is
// opened with at least a page of them counted (or all, when there are fewer), or after 50 ms of counting
// when the places come slower (a search may then open with none counted yet), and countMore() counts on
// while the list is idle: count() grows until complete().
class NameWindow {
public:
    // The window for a list statement (every place, the places of one letter, of one sheet, or those a
    // search finds); nothing when the statement is of another kind or the engine keeps no ladder, and the
    // list is then read whole.
    static std::unique_ptr<NameWindow> open(Engine& engine, const Statement& statement);
    // How long a search's window counts before it opens (50 ms; a test may make it 0: one rung).
    static void setOpeningMs(qint64 ms);

    // The places in the window: for a search, those counted so far.
    std::int64_t count() const { return m_count; }
    // Every place of the order, whatever the window holds.
    std::int64_t placesInOrder() const { return m_inOrder; }
    bool complete() const { return !searching() || m_foundBefore.size() == m_ladder.size(); }
    // Counts up to this many more rungs of a search; whether the count grew.
    bool countMore(int rungs);
    // The rows [first, first + n) of the window as the list statement gives them, with their row ids;
    // fewer past its end. As measured last: see changed().
    void read(std::int64_t first, int n, RowData& rows);
    // The position at which a place of this name would stand: before every place of that name, after
    // every place that comes before it (0 to count()).
    std::int64_t positionOf(const QString& name);
    // Whether the places changed since the window was measured (by this desk or another); when they did,
    // the window is measured again, and positions from before mean nothing any more.
    bool changed();

private:
    NameWindow(Engine& engine, Statement statement) : m_engine(engine), m_statement(std::move(statement)) {}
    // The ladder and the window's stretch as they stand now; false when the engine keeps no ladder.
    bool measure();
    // The place's position in the whole order.
    std::int64_t rank(const QString& name);
    // Where a rung the engine names stands on the ladder as measured; nothing for a rung cut since.
    std::optional<size_t> indexOf(std::int64_t rung) const;
    std::int64_t sheet() const { return std::get<PlacesOnSheetArgs>(m_statement.args).sheet; }
    bool searching() const { return m_statement.form == Form::Search; }
    // The bounds of a rung's stretch in the engine's own form: its first name, and the next rung's.
    QVariant below(size_t rung) const {
        return rung + 1 < m_ladder.size() ? m_ladder[rung + 1].from : QVariant();
    }
    std::int64_t countIn(size_t rung, const std::optional<QString>& before = std::nullopt);
    // The rung that holds a search's found place at this position (0 to count() - 1).
    size_t rungOfFound(std::int64_t at) const;

    Engine& m_engine;
    Statement m_statement;
    std::vector<NameRung> m_ladder;
    std::vector<std::int64_t> m_before; // the places before each rung
    std::int64_t m_first = 0;           // the window's first place in the whole order
    std::int64_t m_count = 0;
    std::int64_t m_inOrder = 0;
    std::optional<QByteArray> m_mark;
    // A search: the places found before each rung counted so far (the first ones of the ladder).
    std::vector<std::int64_t> m_foundBefore;
};

} // namespace karvelo::mapdb
