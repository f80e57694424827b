#pragma once

#include "viewer/mosaictiles.h"

#include <QWidget>

namespace karvelo::shell {

class Windows;

// The mosaic window: the sheet on show with its eight neighbours as a 3 x 3 grid of tiles.
// 579 x 538 pixels inside; each tile 193 x 181. The main window's sheet viewer fills the tiles.
class Form2 : public QWidget, public viewer::MosaicTiles {
    Q_OBJECT
public:
    explicit Form2(Windows& windows);

    void Form_Load();
    void Image1_Click(int index);

    void showTiles() override;

private:
    Windows& m_windows;
};

} // namespace karvelo::shell
