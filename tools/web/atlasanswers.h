#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace karvelo::mapdb {
class Database;
class NameWindow;
} // namespace karvelo::mapdb

namespace karvelo::web {

// One entry of the list as the desk's list holds it: the name and, as its item data, the sheet.
struct ListRow {
    QString name;
    std::int32_t sheet = 0;
    QString neighbourhood; // empty for none, or an atlas without the column
};

// What a list is filled with: the desk's "*", a letter button, "Yerler" (the sheet on show) or a search.
struct ListAsk {
    enum class Kind { All, Letter, Sheet, Search };
    Kind kind = Kind::All;
    QString text;           // the letter's caption, or the search box's text
    std::int64_t sheet = 0; // Kind::Sheet
};

struct ListPage {
    std::int64_t count = 0; // the entries in the list; a broad search's counted so far
    bool complete = true;   // false while a broad search is still being counted
    // The count label as the desk sets it; nothing where the desk leaves it as it was (a letter or "*"
    // that finds no place).
    std::optional<QString> label;
    bool similar = false; // the forgiving search's suggestions
    std::int64_t first = 0;
    std::vector<ListRow> rows;
};

// A sheet as the desk shows it: its number as the hidden sheet box holds it, and the numbers its arrows
// and its mosaic look up.
struct SheetAnswer {
    QString number;
    std::array<std::int64_t, 4> neighbours{}; // up, left, right, down
    bool mosaic = false;                      // the mosaic button acts on this sheet
};

// A picked place: its number (as the hidden number box would hold it), name, sheet and point.
struct PlaceAnswer {
    QString number;
    QString name;
    std::int32_t sheet = 0;
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
};

// The atlas answered as the desk answers it, over one connection and without a window: the same
// statements, the same name windows for long lists, the same forgiving search after a search that found
// nothing, the same sheet arithmetic. One thread at a time uses it. Only reading statements are sent.
// DbError passes through to the caller.
class AtlasAnswers {
public:
    // windowFrom: from how many places a list is a window read a page at a time, as the desk's list;
    // searchWindowFrom: the same for a search, which the engine's count of its rarest run bounds.
    explicit AtlasAnswers(std::unique_ptr<mapdb::Database> db, std::int64_t windowFrom = 20000,
                          std::int64_t searchWindowFrom = 20000);
    ~AtlasAnswers();
    AtlasAnswers(const AtlasAnswers&) = delete;
    AtlasAnswers& operator=(const AtlasAnswers&) = delete;

    // The letters of the desk's buttons, in their order.
    static const std::vector<QString>& letters();
    // The list's rows [first, first + n): the list is opened (or taken from those kept) and, for a broad
    // search, counted on for a short while first, as the desk counts while it is idle.
    ListPage list(const ListAsk& ask, std::int64_t first, int n);
    // Whether the list is kept open here, so that its next page costs no new count.
    bool keeps(const ListAsk& ask) const;
    std::optional<SheetAnswer> sheet(std::int64_t number);
    // The mosaic's nine sheet numbers around a sheet (row by row), 0 where no sheet was found; nothing
    // where the mosaic button does nothing.
    std::optional<std::array<std::int64_t, 9>> mosaic(std::int64_t number);
    // A sheet's stored picture (the tile picture when tile), nothing when there is no such sheet.
    std::optional<QByteArray> picture(std::int64_t number, bool tile);
    // The place a list click picks (its sheet and name, as the desk looks it up), or a place by number.
    std::optional<PlaceAnswer> placeOnSheet(std::int32_t sheet, const QString& name);
    std::optional<PlaceAnswer> placeByNumber(std::int64_t number);
    // The atlas's city as the desk names it, and the header its printed sheet carries.
    QString city();
    static QString printedHeader(const QString& city);

    // Searches' and sheets' lists kept open for the next page, per connection (besides "*" and the
    // letters, which are all kept).
    static constexpr size_t keptLists = 8;

private:
    struct OpenList;
    std::unique_ptr<OpenList> open(const ListAsk& ask);
    // In place of a search that found nothing: the names found forgivingly, marked as similar.
    void forgive(OpenList& list);
    bool fresh(OpenList& list);

    std::unique_ptr<mapdb::Database> m_db;
    std::int64_t m_windowFrom;
    std::int64_t m_searchWindowFrom;
    std::vector<std::unique_ptr<OpenList>> m_kept; // the one used last at the end
    std::optional<QString> m_city;
};

} // namespace karvelo::web
