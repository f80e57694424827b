#pragma once

#include "widgets/atlasstate.h"

#include <QWidget>

#include <array>
#include <memory>

class QFrame;
class QLabel;

namespace karvelo::widgets {
class ImageControl;
} // namespace karvelo::widgets

namespace karvelo::places {
class PlaceList;
} // namespace karvelo::places

namespace karvelo::viewer {
class SheetViewer;
} // namespace karvelo::viewer

namespace karvelo::shell {

class Windows;

// The main window: the atlas itself, 792 x 538 pixels inside. Made of two parts that own their controls
// and handlers, the place list and the sheet viewer; the window builds them, places their controls by the
// layout table, and holds what they share (db, rs, sql and the hidden boxes Text2 and Text4).
class Form4 : public QWidget, public widgets::AtlasState {
    Q_OBJECT
public:
    explicit Form4(Windows& windows);
    ~Form4() override;

    // The start-up. false when the map database could not be opened: the user has been told, and
    // the window is not to be shown.
    bool Form_Load();

    places::PlaceList& placeList() const { return *m_places; }
    viewer::SheetViewer& sheetViewer() const { return *m_viewer; }

    // The procedures the parts run of each other's, and the mosaic window of the main window's.
    void harita() override;
    QString pickedPlaceName() const override;
    void setPlaceName(const QString& name) override;
    void showListedSheet(std::int32_t sheet) override;
    bool sheetPictureShown() const override;
    bool markPickedPlace(std::optional<QPoint> point) override;

    // The window's own controls.
    std::array<QLabel*, 2> Label1;
    QFrame* Frame1;
    widgets::ImageControl* Image3;
    QLabel* Label3;

    static QString webAddress() { return QStringLiteral("www.mirsolvan.example"); }

private:
    // The title over the window: the atlas's city.
    void showCityName(const QString& name);
    void buildLayout();
    // Opens the map database into db; an old-format file is offered for conversion first.
    bool openDatabase(bool offerConversion = true);
    // Offers to convert an old-format map database in place, keeping the original beside it.
    bool convertOldDatabase();
    // Builds the search index of a file that has none (an old or a converted one), with a progress dialog
    // when that takes more than a moment. Cancelled or impossible, the search scans instead.
    void prepareSearchIndex();

    Windows& m_windows;
    std::unique_ptr<places::PlaceList> m_places;
    std::unique_ptr<viewer::SheetViewer> m_viewer;
};

} // namespace karvelo::shell
