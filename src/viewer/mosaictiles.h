#pragma once

#include <QString>

#include <array>

namespace karvelo::widgets {
class ImageControl;
} // namespace karvelo::widgets

namespace karvelo::viewer {

// The mosaic window as the sheet viewer fills it: nine tiles, left to right and top to bottom, the sheet
// on show in the middle. The window itself, Form2, lives with the other windows.
class MosaicTiles {
public:
    virtual ~MosaicTiles() = default;

    // Sets a tile's tag, and with it what a screen reader says of the tile.
    void setTileTag(int index, const QString& tag);
    // Shows the window in front of the others.
    virtual void showTiles() = 0;

    std::array<widgets::ImageControl*, 9> Image1{};
};

} // namespace karvelo::viewer
