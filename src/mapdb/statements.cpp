#include "mapdb/statements.h"

#include "mapdb/jetdialect.h"
#include "mapdb/initialrange.h"
#include "mapdb/numbers.h"

namespace karvelo::mapdb::statements {

namespace {

Statement plain(const QString& text) {
    return {text, toEngineSql(text), {}};
}

} // namespace

const QString nameOrder = QStringLiteral("konad, konres, konno, _rowid_");

Statement allPlaces() {
    return plain(QStringLiteral("SELECT * FROM konum order by konad"));
}

Statement placesOnSheet(std::int64_t sheet) {
    return plain(QStringLiteral("SELECT * FROM konum WHERE konres= ") + decimalText(sheet) +
                 QStringLiteral(" order by konad "));
}

Statement placesByLetter(const QString& letter) {
    // The letter is a fixed button caption, yet it still travels as a value. The engine reads only the
    // letter's stretch of the name index and still matches each name there against the pattern; names
    // that compare equal stand in the index's order, which the order clause spells out.
    const QString text = QStringLiteral("SELECT * FROM konum WHERE konad LIKE '") + letter +
                         QStringLiteral("*' order by konad");
    const QVariant pattern = letter + u'*';
    const std::optional<InitialRange> range = initialRange(letter);
    if (!range)
        return {
            text, QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? ORDER BY ") + nameOrder, {pattern}};
    if (range->below.isEmpty())
        return {text,
                QStringLiteral("SELECT * FROM konum WHERE konad >= ? AND konad LIKE ? ORDER BY ") + nameOrder,
                {QString::fromUtf8(range->from), pattern}};
    return {text,
            QStringLiteral("SELECT * FROM konum WHERE konad >= ? AND konad < ? AND konad LIKE ? ORDER BY ") +
                nameOrder,
            {QString::fromUtf8(range->from), QString::fromUtf8(range->below), pattern}};
}

Statement search(const QString& firstTerm, const QString& secondTerm) {
    return {QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? AND konad LIKE ? order by konad"),
            QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? AND konad LIKE ? ORDER BY ") + nameOrder,
            {QStringLiteral("*") + jetLiteral(firstTerm) + u'*',
             QStringLiteral("*") + jetLiteral(secondTerm) + u'*'},
            {firstTerm, secondTerm}};
}

Statement overviewSheet() {
    return plain(QStringLiteral("SELECT * FROM hrt WHERE sno=1500 "));
}

Statement sheet(std::int64_t sheet) {
    return plain(QStringLiteral("SELECT * FROM hrt WHERE sno=") + decimalText(sheet) + u' ');
}

Statement placeLookup(std::int32_t sheet, const QString& name) {
    const QString query = QStringLiteral("SELECT * FROM konum WHERE konres=? AND konad=?");
    return {query, query, {sheet, name}};
}

Statement placeByNumber(const QString& placeNumberText) {
    // The hidden number box is program state, but it still never becomes statement text.
    return {QStringLiteral("SELECT * FROM konum WHERE konno= ") + placeNumberText,
            QStringLiteral("SELECT * FROM konum WHERE konno= ?"),
            {placeNumberText}};
}

Statement placesByNumberDescending() {
    return plain(QStringLiteral("SELECT * FROM konum order by konno desc "));
}

Statement deletePlace(std::int64_t placeNumber) {
    return plain(QStringLiteral("DELETE * FROM konum WHERE konno=") + decimalText(placeNumber) + u' ');
}

Statement deletePlace(std::int64_t placeNumber, std::int64_t bookmark, const QVariant& storedNumber,
                      const QVariant& storedName) {
    return {deletePlace(placeNumber).text,
            QStringLiteral("DELETE FROM konum WHERE _rowid_=? AND konno IS ? AND konad IS ?"),
            {qlonglong(bookmark), storedNumber, storedName}};
}

} // namespace karvelo::mapdb::statements
