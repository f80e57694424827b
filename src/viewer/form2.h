#pragma once

#include <QWidget>

#include <array>

namespace karvelo::shell {
class ImageControl;
class Windows;
} // namespace karvelo::shell

namespace karvelo::viewer {

// The mosaic window: the sheet on show with its eight neighbours as a 3 x 3 grid of tiles.
// 579 x 538 pixels inside; each tile 193 x 181.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(shell::Windows& windows);

    void Form_Load();
    void Image1_Click(int index);

    // Sets a tile's tag, and with it what a screen reader says of the tile.
    void setTileTag(int index, const QString& tag);

    std::array<shell::ImageControl*, 9> Image1;

private:
    shell::Windows& m_windows;
};

} // namespace karvelo::viewer
