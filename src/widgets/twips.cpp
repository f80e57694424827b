/*
 * Turns twip measures into pixel rectangles and designer colours into QColor.
 */
#include "widgets/twips.h"

namespace karvelo::widgets {

QRect twipsRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

QColor designerColour(std::uint32_t bgr) {
    // Red is the lowest byte: 0x0000FF gives (255, 0, 0).
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

} // namespace karvelo::widgets
