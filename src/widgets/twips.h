#pragma once

#include <QColor>
#include <QRect>

#include <cstdint>

namespace karvelo::widgets {

// Window measures are given in twips, 15 to the pixel.
inline constexpr int twipsPerPixel = 15;
constexpr int px(int twips) {
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}
QRect twipsRect(int left, int top, int width, int height);

// &H00BBGGRR& as the window designer writes colours.
QColor designerColour(std::uint32_t bgr);

} // namespace karvelo::widgets
