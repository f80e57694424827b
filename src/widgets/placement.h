#pragma once

class QWidget;

namespace karvelo::widgets {

// The left edge that centres a window across the screen, in twips: an exact division, so it may
// be a fraction, and negative on a screen narrower than the window.
constexpr double centredLeftTwips(double screenWidthTwips, double windowWidthTwips) {
    return (screenWidthTwips - windowWidthTwips) / 2;
}

// Places a window centred across its screen with its top edge at the top of the screen.
void placeAtTopCentre(QWidget* window, int clientWidthTwips);

} // namespace karvelo::widgets
