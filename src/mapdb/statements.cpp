#include "mapdb/statements.h"

#include "mapdb/engine.h"
#include "mapdb/forgiving.h"
#include "mapdb/jetdialect.h"
#include "mapdb/initialrange.h"
#include "mapdb/numbers.h"

namespace karvelo::mapdb::statements {

namespace {

Statement plain(const QString& text, Form form = Form::Custom, StatementArgs args = {}) {
    return {text, toEngineSql(text), {}, {}, form, std::move(args)};
}

} // namespace

const QString nameOrder = QStringLiteral("konad, konres, konno, _rowid_");

Statement allPlaces() {
    return plain(QStringLiteral("SELECT * FROM konum order by konad"), Form::AllPlaces);
}

Statement placesOnSheet(std::int64_t sheet) {
    return plain(QStringLiteral("SELECT * FROM konum WHERE konres= ") + decimalText(sheet) +
                     QStringLiteral(" order by konad "),
                 Form::PlacesOnSheet, PlacesOnSheetArgs{sheet});
}

Statement placesByLetter(const QString& letter) {
    // The letter is a fixed button caption, yet it still travels as a value. The engine reads only the
    // letter's stretch of the name index and still matches each name there against the pattern; names
    // that compare equal stand in the index's order, which the order clause spells out.
    const QString text = QStringLiteral("SELECT * FROM konum WHERE konad LIKE '") + letter +
                         QStringLiteral("*' order by konad");
    const QVariant pattern = letter + u'*';
    const std::optional<InitialRange> range = initialRange(letter);
    Statement s{text, {}, {}, {}, Form::PlacesByLetter, PlacesByLetterArgs{letter}};
    if (!range) {
        s.query = QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? ORDER BY ") + nameOrder;
        s.params = {pattern};
    } else if (range->below.isEmpty()) {
        s.query =
            QStringLiteral("SELECT * FROM konum WHERE konad >= ? AND konad LIKE ? ORDER BY ") + nameOrder;
        s.params = {QString::fromUtf8(range->from), pattern};
    } else {
        s.query =
            QStringLiteral("SELECT * FROM konum WHERE konad >= ? AND konad < ? AND konad LIKE ? ORDER BY ") +
            nameOrder;
        s.params = {QString::fromUtf8(range->from), QString::fromUtf8(range->below), pattern};
    }
    return s;
}

Statement search(const QString& firstTerm, const QString& secondTerm) {
    return {QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? AND konad LIKE ? order by konad"),
            QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? AND konad LIKE ? ORDER BY ") + nameOrder,
            {QStringLiteral("*") + jetLiteral(firstTerm) + u'*',
             QStringLiteral("*") + jetLiteral(secondTerm) + u'*'},
            {firstTerm, secondTerm},
            Form::Search};
}

Statement forgivingSearch(const QString& text, int stage) {
    // The file's words: the matcher itself decides and ranks, as it then does for every engine's answer.
    // The words hold no blank, so one text carries them all. Past the list's length nothing needs to be
    // read.
    const QStringList words = forgiving::wordsOf(text);
    const QString found = QStringLiteral("karvelo_forgives(konad, ?, ?)");
    const QVariantList params = {stage, words.join(u' ')};
    const QString query = QStringLiteral("SELECT * FROM konum WHERE ") + found +
                          QStringLiteral(" IS NOT NULL ORDER BY ") + found + QStringLiteral(", ") +
                          statements::nameOrder + QStringLiteral(" LIMIT ") +
                          QString::number(forgiving::mostListed);
    return {query, query, params + params, {}, Form::ForgivingSearch, ForgivingSearchArgs{stage, words}};
}

Statement forgivingSearch(const QString& firstTerm, const QString& secondTerm, int stage) {
    return forgivingSearch(firstTerm + u' ' + secondTerm, stage);
}

Statement overviewSheet() {
    return sheet(1500);
}

Statement sheet(std::int64_t sheet) {
    // Rows that share a number stand in the order they were stored, on every engine.
    Statement s = plain(QStringLiteral("SELECT * FROM hrt WHERE sno=") + decimalText(sheet) + u' ',
                        Form::Sheet, SheetArgs{sheet});
    s.query += QStringLiteral("ORDER BY _rowid_");
    return s;
}

Statement placeLookup(std::int32_t sheet, const QString& name) {
    return {QStringLiteral("SELECT * FROM konum WHERE konres=? AND konad=?"),
            QStringLiteral("SELECT * FROM konum WHERE konres=? AND konad=? ORDER BY konno, _rowid_"),
            {sheet, name},
            {},
            Form::PlaceLookup,
            PlaceLookupArgs{sheet, name}};
}

Statement placeByNumber(const QString& placeNumberText) {
    // The hidden number box is program state, but it still never becomes statement text.
    return {QStringLiteral("SELECT * FROM konum WHERE konno= ") + placeNumberText,
            QStringLiteral("SELECT * FROM konum WHERE konno= ? ORDER BY _rowid_"),
            {placeNumberText},
            {},
            Form::PlaceByNumber,
            PlaceByNumberArgs{placeNumberText}};
}

Statement placesByNumberDescending() {
    Statement s =
        plain(QStringLiteral("SELECT * FROM konum order by konno desc "), Form::PlacesByNumberDescending);
    s.query = QStringLiteral("SELECT * FROM konum ORDER BY konno DESC, _rowid_ DESC");
    return s;
}

Statement deletePlace(std::int64_t placeNumber) {
    return plain(QStringLiteral("DELETE * FROM konum WHERE konno=") + decimalText(placeNumber) + u' ',
                 Form::DeletePlace, DeletePlaceArgs{placeNumber});
}

Statement placesFromRung(const NameRung& rung, std::int64_t skip, int limit) {
    // The file's words; its rungs are names of the column's own collation.
    const QString text = QStringLiteral("SELECT * FROM konum order by konad");
    Statement s{text, {}, {}, {}, Form::PlacesFromRung, PlacesFromRungArgs{rung.from, skip, limit}};
    const QString page = QStringLiteral(" ORDER BY ") + nameOrder + QStringLiteral(" LIMIT ? OFFSET ?");
    if (rung.from.isNull()) {
        s.query = QStringLiteral("SELECT * FROM konum") + page;
        s.params = {limit, qlonglong(skip)};
    } else {
        s.query = QStringLiteral("SELECT * FROM konum WHERE konad >= ?") + page;
        s.params = {rung.from, limit, qlonglong(skip)};
    }
    return s;
}

Statement placesOnSheetFrom(std::int64_t sheet, std::int64_t skip, int limit) {
    // Statement 2's order as the sheet index gives it: by name, then number and row.
    Statement s = placesOnSheet(sheet);
    s.form = Form::PlacesOnSheetFrom;
    s.args = PlacesOnSheetFromArgs{sheet, skip, limit};
    s.query = QStringLiteral(
        "SELECT * FROM konum WHERE konres = ? ORDER BY konad, konno, _rowid_ LIMIT ? OFFSET ?");
    s.params = {qlonglong(sheet), limit, qlonglong(skip)};
    return s;
}

namespace {

// The search's own conditions within a stretch of the name index, in the file's words (its rungs are names
// of the column's own collation). A place of no name matches no pattern, so the first stretch needs no
// lower bound to hold them.
QString stretchOf(const Statement& search, const QVariant& from, const QVariant& below,
                  const std::optional<QString>& before, QVariantList& params) {
    QString where = QStringLiteral(" WHERE konad IS NOT NULL");
    if (!from.isNull()) {
        where += QStringLiteral(" AND konad >= ?");
        params << from;
    }
    if (!below.isNull()) {
        where += QStringLiteral(" AND konad < ?");
        params << below;
    }
    if (before) {
        where += QStringLiteral(" AND konad < ?");
        params << *before;
    }
    for (const QVariant& pattern : search.params) {
        // The pattern of a term left empty holds every name: testing each name against it would only
        // double the count's work.
        if (pattern.toString().count(u'*') == pattern.toString().size())
            continue;
        where += QStringLiteral(" AND konad LIKE ?");
        params << pattern;
    }
    return where;
}

} // namespace

Statement searchCountInRung(const Statement& search, const QVariant& from, const QVariant& below,
                            const std::optional<QString>& before) {
    Statement s{search.text,
                {},
                {},
                {},
                Form::SearchCountInRung,
                SearchCountInRungArgs{{from, below, search.params}, before}};
    s.query = QStringLiteral("SELECT count(*) FROM konum") + stretchOf(search, from, below, before, s.params);
    return s;
}

Statement searchFromRung(const Statement& search, const QVariant& from, const QVariant& below,
                         std::int64_t skip, int limit) {
    Statement s{search.text,
                {},
                {},
                {},
                Form::SearchFromRung,
                SearchFromRungArgs{{from, below, search.params}, skip, limit}};
    s.query = QStringLiteral("SELECT * FROM konum") + stretchOf(search, from, below, std::nullopt, s.params) +
              QStringLiteral(" ORDER BY ") + nameOrder + QStringLiteral(" LIMIT ? OFFSET ?");
    s.params << limit << qlonglong(skip);
    return s;
}

Statement deletePlace(std::int64_t placeNumber, std::int64_t bookmark, const QVariant& storedNumber,
                      const QVariant& storedName) {
    return {deletePlace(placeNumber).text,
            QStringLiteral("DELETE FROM konum WHERE _rowid_=? AND konno IS ? AND konad IS ?"),
            {qlonglong(bookmark), storedNumber, storedName},
            {},
            Form::DeletePlaceRow,
            DeletePlaceRowArgs{bookmark, storedNumber, storedName}};
}

} // namespace karvelo::mapdb::statements
