/*
 * Finds the sheets around a given one from its number's text: sideways steps add or take one,
 * while vertical steps change the row part and join the last two characters back on.
 */
#include "core/viewer/sheetnumber.h"

#include "mapdb/numbers.h"

namespace karvelo::viewer {

using mapdb::decimalText;
using mapdb::leadingNumber;

std::int64_t rowPart(const QString& sheetText) {
    switch (sheetText.size()) {
    case 3:
        return leadingNumber(sheetText.left(1));
    case 4:
        return leadingNumber(sheetText.left(2));
    default:
        return 0;
    }
}

namespace {

// The row part moved by delta, joined with the text's last two characters (the whole text when shorter).
std::int64_t verticalNeighbour(const QString& sheetText, std::int64_t delta) {
    // "1005" moved up is row part 10 - 1 = 9 joined with "05", giving 905.
    return leadingNumber(decimalText(rowPart(sheetText) + delta) + sheetText.right(2));
}

} // namespace

std::int64_t neighbour(const QString& sheetText, Direction direction) {
    switch (direction) {
    case Direction::Up:
        return verticalNeighbour(sheetText, -1);
    case Direction::Left:
        // Plain arithmetic that does not stop at a row's edge: left of 900 is 899.
        return leadingNumber(sheetText) - 1;
    case Direction::Right:
        return leadingNumber(sheetText) + 1;
    case Direction::Down:
        return verticalNeighbour(sheetText, +1);
    }
    return 0;
}

std::array<std::int64_t, 9> mosaicNumbers(const QString& sheetText) {
    const std::int64_t n = leadingNumber(sheetText);
    const std::int64_t a = verticalNeighbour(sheetText, -1);
    const std::int64_t b = verticalNeighbour(sheetText, +1);
    // For "905", a is 805 and b is 1005, so the rows start at 804, 904 and 1004.
    return {a - 1, a, a + 1, n - 1, n, n + 1, b - 1, b, b + 1};
}

} // namespace karvelo::viewer
