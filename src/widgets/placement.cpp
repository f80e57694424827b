/*
 * Moves a window to the top centre of its screen, working in twips and rounding to whole pixels
 * only at the end.
 */
#include "widgets/placement.h"

#include "widgets/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace karvelo::widgets {

void placeAtTopCentre(QWidget* window, int clientWidthTwips) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen the window's own width stands in, so left becomes 0. A 1920-pixel screen is
    // 28800 twips: a 9000-twip window gets (28800 - 9000) / 2 / 15 = 660.
    const double screenTwips = screen ? screen->geometry().width() * double(twipsPerPixel) : clientWidthTwips;
    const double left = centredLeftTwips(screenTwips, clientWidthTwips) / twipsPerPixel;
    const int screenLeft = screen ? screen->geometry().left() : 0;
    const int screenTop = screen ? screen->geometry().top() : 0;
    window->move(screenLeft + static_cast<int>(std::lround(left)), screenTop);
}

} // namespace karvelo::widgets
