#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace karvelo::viewer {

// The sheet-number scheme: the last two digits are the column part, the one or two before them the
// row part; a smaller row lies above, a smaller column to the left. All arithmetic works on the
// sheet number's text as the hidden sheet box holds it.

inline constexpr std::int64_t overviewSheet = 1500;

// The row part of a three- or four-character text; 0 for any other length.
std::int64_t rowPart(const QString& sheetText);

enum class Direction { Up = 0, Left = 1, Right = 2, Down = 3 };

// The number an arrow step looks up from the sheet whose text is given.
std::int64_t neighbour(const QString& sheetText, Direction direction);

// The nine numbers of the mosaic around a sheet, indexed row * 3 + column (4 is the sheet itself).
std::array<std::int64_t, 9> mosaicNumbers(const QString& sheetText);

// The order the mosaic reads its tiles in.
inline constexpr std::array<int, 9> mosaicReadOrder{4, 1, 2, 0, 7, 8, 6, 3, 5};

} // namespace karvelo::viewer
