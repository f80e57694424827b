#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QPoint;
class QScrollBar;
class QToolButton;
class QWidget;

namespace karvelo::mapdb {
class Recordset;
} // namespace karvelo::mapdb

namespace karvelo::widgets {
class AtlasState;
class ImageControl;
} // namespace karvelo::widgets

namespace karvelo::viewer {

class MosaicTiles;

// The main window's sheet viewer: the viewport with the sheet's picture, its scroll bars, the arrows, the
// zoom, mosaic and print buttons, with their handlers. Sizes and positions in pixels. The window places
// the controls; the state the parts share comes from it as an AtlasState.
class SheetViewer : public QObject {
    Q_OBJECT
public:
    // mosaicWindow gives the mosaic window, loading it on first touch.
    SheetViewer(widgets::AtlasState& state, QWidget* window, std::function<MosaicTiles&()> mosaicWindow);

    // The sheet part of a click on the place list, for the entry's sheet number.
    void showListedSheet(std::int32_t n);
    void Command2_Click(int index);

    // Zoom and scroll.
    void Command8_Click();
    void Command9_Click();
    void HScroll1_Change();
    void VScroll1_Change();

    // Mosaic and printing.
    void Command14_Click();
    void Command10_Click();

    // The map's context menu (the right mouse button, or the keyboard's menu key with the map in focus)
    // at a point of the viewport: marks the picked place there, or removes its mark.
    void Picture1_ContextMenu(const QPoint& at);
    // That menu, built for the point, for the handler to show; its entries are enabled only where they
    // can act.
    std::unique_ptr<QMenu> sheetMenu(const QPoint& at);
    // Shows the picked place's mark (or none) on the sheet on show and tells a screen reader of it.
    void showMarker(std::optional<QPoint> pixel);
    // Tells a screen reader whether the map marks the picked place.
    void describeMarker();
    // Scrolls the picture so that the mark is in view, in the middle where the picture reaches.
    void bringMarkerIntoView();

    // The stored-picture hand-over of the current row's field onto a picture control, decoded in memory;
    // the caller's steps run once the picture is assigned. A picture that cannot be shown leaves the
    // control empty and is told to the user, naming the sheet and why; for a tile (fitToControl: decoded
    // at the tile's size) the reason is given back instead, for the mosaic to tell once for all its tiles.
    QString showStoredPicture(mapdb::Recordset& sheet, const char* field, widgets::ImageControl* target,
                              const std::function<void()>& callerSteps = {}, bool fitToControl = false);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The viewport clips the picture, which may be far larger than it once zoomed.
    QWidget* Picture1;
    widgets::ImageControl* Image1;
    QScrollBar* VScroll1;
    QScrollBar* HScroll1;
    std::array<QToolButton*, 4> Command2;
    QToolButton* Command14;
    QToolButton* Command8;
    QToolButton* Command9;
    QToolButton* Command10;

private:
    widgets::AtlasState& m_state;
    // The sheet of the place last picked from the list, while the place is known (Text4).
    std::optional<std::int64_t> m_placeSheet;
    std::function<MosaicTiles&()> m_mosaicWindow;
};

} // namespace karvelo::viewer
