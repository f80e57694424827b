// The main window's viewer: choosing and stepping sheets, zoom and scroll, the mosaic and printing.
#include "viewer/sheetviewer.h"

#include "core/viewer/geopoint.h"
#include "core/viewer/sheetnumber.h"
#include "mapdb/dberror.h"
#include "mapdb/numbers.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "mapdb/storedpicture.h"
#include "platform/messageboxes.h"
#include "viewer/mosaictiles.h"
#include "viewer/printing.h"
#include "widgets/appcontext.h"
#include "widgets/atlasstate.h"
#include "widgets/fonts.h"
#include "widgets/graphicalbutton.h"
#include "widgets/imagecontrol.h"
#include "widgets/twips.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace karvelo::viewer {

using mapdb::decimalText;
using mapdb::leadingNumber;
using widgets::AppContext;
using widgets::ImageControl;
namespace statements = mapdb::statements;

namespace {

// The viewport compares the picture with these sizes, two pixels short of its inside, and zooms in
// steps of 50 pixels.
constexpr int widthThreshold = 419;
constexpr int heightThreshold = 433;
constexpr int zoomStep = 50;
// Both bars start with this as their maximum; a zoom or a marker brought into view replaces it
// with the picture's own width or height.
constexpr int largestBarValue = 32767;

} // namespace

// The controls are children of window, which owns and places them, so the buttons are made with an
// empty rectangle. state is kept by reference and must outlive the viewer.
SheetViewer::SheetViewer(widgets::AtlasState& state, QWidget* window,
                         std::function<MosaicTiles&()> mosaicWindow)
    : m_state(state), m_mosaicWindow(std::move(mosaicWindow)) {
    const QColor buttonFace = widgets::designerColour(0xC0C0FF);
    Picture1 = new QWidget(window);
    Picture1->setAutoFillBackground(true);
    Picture1->setAccessibleName(QStringLiteral("Harita"));
    QPalette vp = Picture1->palette();
    vp.setColor(QPalette::Window, widgets::designerColour(0xBD6E06));
    Picture1->setPalette(vp);
    // A child of the viewport, so whatever lies outside Picture1 is clipped. Scrolling moves this
    // control to negative positions inside it.
    Image1 = new ImageControl(Picture1);
    Image1->setGeometry(0, 0, 161, 127);
    Image1->setAccessibleName(QStringLiteral("Harita"));
    // In the tab order, so that the keyboard's menu key reaches the map's context menu too.
    Image1->setFocusPolicy(Qt::StrongFocus);
    // Picture1 is a plain widget with no handler of its own; eventFilter turns its context-menu
    // events into the map's menu.
    Picture1->installEventFilter(this);
    // The spoken description hangs on the control's signal, so code that changes the marker need
    // not call describeMarker itself.
    connect(Image1, &ImageControl::markerChanged, this, &SheetViewer::describeMarker);

    VScroll1 = new QScrollBar(Qt::Vertical, window);
    VScroll1->setSingleStep(2);
    VScroll1->setPageStep(2);
    VScroll1->setRange(0, largestBarValue);
    VScroll1->hide();
    HScroll1 = new QScrollBar(Qt::Horizontal, window);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    HScroll1->setRange(0, largestBarValue);
    HScroll1->hide();
    // The value-changed signal comes both for a change and while the thumb is dragged.
    connect(HScroll1, &QScrollBar::valueChanged, this, &SheetViewer::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &SheetViewer::VScroll1_Change);

    const QFont small = widgets::tahoma(6.75, true);
    const struct {
        const char* caption;
        const char* icon;
    } arrows[] = {{"Yukarı", ":/assets/up.ico"},
                  {"Sola", ":/assets/left.ico"},
                  {"Sağa", ":/assets/right.ico"},
                  {"Aşağı", ":/assets/down.ico"}};
    // A row's place in the table is the index that Command2_Click casts to Direction, so the rows
    // must keep that enumeration's order. The lambda takes i by value because it runs long after
    // the loop.
    for (int i = 0; i < 4; ++i) {
        Command2[i] = widgets::graphicalButton(window, QRect(), QString::fromUtf8(arrows[i].caption),
                                               QString::fromLatin1(arrows[i].icon), buttonFace);
        Command2[i]->setFont(small);
        connect(Command2[i], &QToolButton::clicked, this, [this, i] { Command2_Click(i); });
    }
    Command14 = widgets::graphicalButton(window, QRect(), QStringLiteral("Doldur"),
                                         QStringLiteral(":/assets/arrows4.ico"), buttonFace,
                                         QStringLiteral("Çevresiyle Birlikkte Harita Görünümü"));
    Command14->setFont(small);
    connect(Command14, &QToolButton::clicked, this, &SheetViewer::Command14_Click);
    Command8 = widgets::graphicalButton(window, QRect(), QStringLiteral("Büyült"),
                                        QStringLiteral(":/assets/zoomin.ico"), buttonFace,
                                        QStringLiteral("Haritayı Büyült"));
    Command9 = widgets::graphicalButton(window, QRect(), QStringLiteral("Küçült"),
                                        QStringLiteral(":/assets/zoomout.ico"), buttonFace,
                                        QStringLiteral("Haritayı Küçült"));
    Command10 = widgets::graphicalButton(window, QRect(), QStringLiteral("Yazdır"),
                                         QStringLiteral(":/assets/print.ico"), buttonFace,
                                         QStringLiteral("Haritayı Yazdır"));
    for (QToolButton* b : {Command8, Command9, Command10})
        b->setFont(small);
    connect(Command8, &QToolButton::clicked, this, &SheetViewer::Command8_Click);
    connect(Command9, &QToolButton::clicked, this, &SheetViewer::Command9_Click);
    connect(Command10, &QToolButton::clicked, this, &SheetViewer::Command10_Click);
}

// Decodes the field, assigns the picture, runs the caller's steps and only then looks at the
// fault. The steps therefore run for a picture that failed too, and the sheet number on show still
// moves on with it. They must not replace the recordset behind sheet, which is read again for the
// message.
QString SheetViewer::showStoredPicture(mapdb::Recordset& sheet, const char* field, ImageControl* target,
                                       const std::function<void()>& callerSteps, bool fitToControl) {
    const QByteArray bytes = sheet.Fields(QString::fromLatin1(field)).toBytes();
    // A tile is decoded for the screen's real pixels: one of 100 by 80 at a pixel ratio of 2 asks
    // for 200 by 160. Otherwise the size is left invalid, which sets no box.
    const QSize box = fitToControl ? target->size() * target->devicePixelRatio() : QSize();
    mapdb::DecodedPicture decoded = mapdb::decodeStoredPicture(bytes, box);
    target->setPicture(std::move(decoded.image));
    if (callerSteps)
        callerSteps();
    const QString reason = mapdb::pictureFaultReason(decoded);
    if (reason.isEmpty() || fitToControl)
        return reason;
    m_state.context().messages->tell(QStringLiteral("%1 numaralı paftanın resmi gösterilemedi: %2.")
                                         .arg(sheet.Fields(QStringLiteral("sno")).toText(), reason),
                                     platform::MessageBoxes::Icon::Warning);
    return reason;
}

// Runs two statements in turn: the sheet's row gives the picture and the number for Text2, then
// the place's row gives Text4 and the marker. m_placeSheet is cleared first and set only once the
// place is found, so a failure or an unknown place leaves the menu's marking entries disabled.
void SheetViewer::showListedSheet(std::int32_t n) {
    m_placeSheet.reset();
    // The overview sheet is stretched to exactly 419 by 433. The thresholds are compared with
    // "greater than", so at this size it needs no bars.
    if (n == overviewSheet) {
        Image1->resize(widthThreshold, heightThreshold);
        Image1->setStretch(true);
    } else {
        Image1->setStretch(false);
    }
    // Setting the values to 0 also moves the picture back to the corner, through the change
    // handlers. It is done before the new sheet is read, so no old offset carries over.
    HScroll1->setValue(0);
    HScroll1->hide();
    VScroll1->setValue(0);
    VScroll1->hide();
    m_state.guarded([this, n] {
        const mapdb::Statement sheet = statements::sheet(n);
        m_state.sql = sheet.text;
        m_state.rs = m_state.db->OpenRecordset(sheet);
        // A number without a row ends here, with the former picture and Text2 untouched.
        if (m_state.rs->RecordCount() == 0)
            return;
        showStoredPicture(*m_state.rs, "resim", Image1, [this] {
            m_state.Text2->setText(m_state.rs->Fields(QStringLiteral("sno")).toText());
            m_state.setPlaceName(m_state.pickedPlaceName());
        });
        // This result replaces the sheet's row in rs, so everything wanted from that row has been
        // taken by now. The same name is looked up that was just put in the place-name box.
        const mapdb::Statement lookup = statements::placeLookup(n, m_state.pickedPlaceName());
        m_state.sql = lookup.text;
        m_state.rs = m_state.db->OpenRecordset(lookup);
        if (m_state.rs->RecordCount() != 0) {
            m_state.Text4->setText(m_state.rs->Fields(QStringLiteral("konno")).toText());
            m_placeSheet = n;
            showMarker(mapdb::placePoint(*m_state.rs));
            // Comes after showMarker, because it works from the marker the control now holds.
            bringMarkerIntoView();
        }
    });
}

void SheetViewer::showMarker(std::optional<QPoint> pixel) {
    Image1->setMarker(pixel);
}

void SheetViewer::describeMarker() {
    const QString description =
        Image1->marker() ? QStringLiteral("%1 haritada işaretli.").arg(m_state.pickedPlaceName()) : QString();
    // An unchanged text is not announced again, for instance when the mark of the same place only
    // moves.
    if (Image1->accessibleDescription() == description)
        return;
    Image1->setAccessibleDescription(description);
    QAccessibleEvent changed(Image1, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

// Centres the marker where the picture's edges allow it, and does nothing without a marker, so
// callers need not check. The bars get their maximum before their value, since a value above the
// old maximum would be cut down to it.
void SheetViewer::bringMarkerIntoView() {
    const std::optional<QPointF> at = Image1->markerPosition();
    if (!at)
        return;
    // The bars as a zoom shows them: each where the picture is longer than the viewport, its value the
    // picture's offset.
    const auto offset = [](double at, int length, int view) {
        // In a viewport 421 wide and a picture 1000 wide, a marker at 700 gives 489.5, rounded to
        // 490. One at 900 would give 690 and is held at 579, where the right edges meet; one at
        // 100 gives 0. The inner max keeps the upper limit from falling below 0 for a picture
        // smaller than the viewport.
        return std::clamp(static_cast<int>(std::lround(at - view / 2.0)), 0, std::max(0, length - view));
    };
    if (Image1->width() > widthThreshold) {
        HScroll1->show();
        HScroll1->setMaximum(Image1->width());
    }
    if (Image1->height() > heightThreshold) {
        VScroll1->show();
        VScroll1->setMaximum(Image1->height());
    }
    // A picture that fits goes back to the corner, though its bar is hidden.
    HScroll1->setValue(offset(at->x(), Image1->width(), Picture1->width()));
    // Both values reach the picture through the change handlers; nothing is moved here directly.
    VScroll1->setValue(offset(at->y(), Image1->height(), Picture1->height()));
}

bool SheetViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Picture1 && event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        // From the keyboard the menu is about the middle of what is in view.
        Picture1_ContextMenu(menu->reason() == QContextMenuEvent::Keyboard ? Picture1->rect().center()
                                                                           : menu->pos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// What each entry may do is settled while the menu is built, and the actions carry copies of the
// point and the coordinates, since they run after this method has returned.
std::unique_ptr<QMenu> SheetViewer::sheetMenu(const QPoint& at) {
    auto menu = std::make_unique<QMenu>(Picture1);
    menu->setAccessibleName(QStringLiteral("Harita menüsü"));
    // Mapping through Image1 takes the scrolling into account: with the horizontal bar at 100, a
    // click at 30 in the viewport is 130 in the control. pictureAt then turns that into a pixel of
    // the picture.
    const std::optional<QPoint> pixel = Image1->pictureAt(Image1->mapFrom(Picture1, QPointF(at)));
    // Only on the picked place's own sheet: a point belongs to the picture of the sheet that holds it.
    const bool onPlaceSheet = !m_state.Text4->text().isEmpty() && m_placeSheet &&
                              leadingNumber(m_state.Text2->text()) == *m_placeSheet && Image1->handle() != 0;
    QAction* mark = menu->addAction(QStringLiteral("Yeri Buraya İşaretle"));
    mark->setEnabled(onPlaceSheet && pixel.has_value());
    // The marker on show changes only once the point has been written, so a refused question or a
    // failed write leaves the old one standing.
    connect(mark, &QAction::triggered, this, [this, pixel] {
        if (m_state.markPickedPlace(pixel))
            showMarker(pixel);
    });
    QAction* remove = menu->addAction(QStringLiteral("Yerin İşaretini Kaldır"));
    remove->setEnabled(onPlaceSheet && Image1->marker().has_value());
    connect(remove, &QAction::triggered, this, [this] {
        if (m_state.markPickedPlace(std::nullopt))
            showMarker(std::nullopt);
    });
    // Where the picked place lies on the earth, for an atlas whose sheets know their extent.
    std::optional<QString> coordinates;
    if (onPlaceSheet && Image1->marker()) {
        // Caught here and not left to guarded, which would put up a message each time the menu is
        // opened.
        try {
            if (const auto extent = m_state.db->sheetExtent(*m_placeSheet))
                coordinates =
                    coordinatesText(pointOnEarth(*extent, Image1->picture().size(), *Image1->marker()));
        } catch (const mapdb::DbError&) {
            // Without the extent the menu offers no coordinates; the rest goes on.
        }
    }
    QAction* copy = menu->addAction(QStringLiteral("Koordinatları Kopyala"));
    copy->setEnabled(coordinates.has_value());
    connect(copy, &QAction::triggered, this, [coordinates] {
        if (coordinates)
            QGuiApplication::clipboard()->setText(*coordinates);
    });
    return menu;
}

// exec returns only when the menu has closed, so the chosen action runs while the local pointer
// still owns the menu.
void SheetViewer::Picture1_ContextMenu(const QPoint& at) {
    const std::unique_ptr<QMenu> menu = sheetMenu(at);
    menu->exec(Picture1->mapToGlobal(at));
}

// Steps to the neighbouring sheet without touching m_placeSheet. Away from the picked place's
// sheet the numbers differ and the menu's marking entries are disabled; stepping back enables them
// again.
void SheetViewer::Command2_Click(int index) {
    const std::int64_t t = neighbour(m_state.Text2->text(), static_cast<Direction>(index));
    const bool ran = m_state.guarded([this, t] {
        const mapdb::Statement sheet = statements::sheet(t);
        m_state.sql = sheet.text;
        m_state.rs = m_state.db->OpenRecordset(sheet);
        if (m_state.rs->RecordCount() != 0) {
            showStoredPicture(*m_state.rs, "resim", Image1, [this] {
                m_state.Text2->setText(m_state.rs->Fields(QStringLiteral("sno")).toText());
            });
        }
    });
    // The list is made from the sheet on show, so it waits until Text2 has been set. It also runs
    // when there was no sheet in that direction, but not after a database failure.
    if (ran)
        m_state.harita();
}

// Adds 50 pixels to each side, whatever the proportions. A control of 400 by 300 becomes 450 by
// 350: the horizontal bar appears with a maximum of 450, while 350 is still below the height
// threshold.
void SheetViewer::Command8_Click() {
    const int width = Image1->width() + zoomStep;
    const int height = Image1->height() + zoomStep;
    // A bar's maximum is a 16-bit value: past it the click does nothing.
    if ((width > widthThreshold && width > largestBarValue) ||
        (height > heightThreshold && height > largestBarValue))
        return;
    Image1->setStretch(true);
    Image1->resize(width, height);
    // Sizes are whole pixels, so the maximum needs no rounding. Showing the bar before setting its maximum; a
    // maximum below the value pulls the value (and with it the picture) back at once.
    if (width > widthThreshold) {
        HScroll1->show();
        HScroll1->setMaximum(width);
    }
    if (height > heightThreshold) {
        VScroll1->show();
        VScroll1->setMaximum(height);
    }
    bringMarkerIntoView();
}

// The reverse step: 460 by 480 becomes 410 by 430, below both thresholds, and both bars go.
void SheetViewer::Command9_Click() {
    const int width = Image1->width() - zoomStep;
    const int height = Image1->height() - zoomStep;
    // Every click takes a whole step; only the one that would leave no picture at all is refused.
    if (width <= 0 || height <= 0)
        return;
    Image1->setStretch(true);
    Image1->resize(width, height);
    if (width < widthThreshold)
        HScroll1->hide();
    if (height < heightThreshold)
        VScroll1->hide();
    // With a marker this also lowers the maximum of a bar still needed and returns a picture that
    // now fits to the corner.
    bringMarkerIntoView();
}

// The bar's value is the number of pixels hidden on the left: 120 puts the picture's left edge at
// -120. The vertical position is kept, as the other bar governs it.
void SheetViewer::HScroll1_Change() {
    Image1->move(-HScroll1->value(), Image1->y());
}

void SheetViewer::VScroll1_Change() {
    Image1->move(Image1->x(), -VScroll1->value());
}

void SheetViewer::Command14_Click() {
    const std::int64_t n = leadingNumber(m_state.Text2->text());
    // Decided before the mosaic window is asked for, so a refused sheet does not load it.
    if (n > 1499 || n == 0)
        return;
    MosaicTiles* mosaic = &m_mosaicWindow();
    // A number without a sheet is skipped below, so its tile would otherwise keep the picture and
    // tag of the previous mosaic.
    for (int i = 0; i < 9; ++i) {
        mosaic->Image1[i]->setPicture(QPixmap());
        mosaic->setTileTag(i, QStringLiteral("0"));
    }
    const auto numbers = mosaicNumbers(m_state.Text2->text());
    QStringList notShown;
    // A database failure ends the reading, but the tiles filled so far stay and the window is
    // still shown.
    m_state.guarded([&] {
        for (const int i : mosaicReadOrder) {
            const mapdb::Statement sheet = statements::sheet(numbers[size_t(i)]);
            m_state.sql = sheet.text;
            m_state.rs = m_state.db->OpenRecordset(sheet);
            if (m_state.rs->RecordCount() == 0)
                continue;
            const QString reason = showStoredPicture(
                *m_state.rs, "resim1", mosaic->Image1[i],
                [&] {
                    // Tile 4 stands for the sheet on show and takes Text2's text as it is. The tag
                    // is set within the caller's steps, so it is already there when the reason
                    // below is put together.
                    mosaic->setTileTag(i, i == 4 ? m_state.Text2->text() : decimalText(numbers[size_t(i)]));
                },
                true);
            if (!reason.isEmpty())
                notShown << mosaic->Image1[i]->tag() + QStringLiteral(": ") + reason + u'.';
        }
    });
    mosaic->showTiles();
    // One message names all the failed tiles, in place of a box for each.
    if (!notShown.isEmpty()) {
        m_state.context().messages->tell(
            QStringLiteral("Çevre görünümünde bazı paftaların resimleri gösterilemedi:\r\n") +
                notShown.join(QStringLiteral("\r\n")),
            platform::MessageBoxes::Icon::Warning);
    }
}

// Prints the picture itself with the marker's pixel, so zoom and scroll have no effect on paper. A
// missing provider and a missing default printer end in the same message.
void SheetViewer::Command10_Click() {
    if (Image1->handle() == 0)
        return;
    const AppContext& ctx = m_state.context();
    const QString printerName = ctx.printer ? ctx.printer->defaultPrinterName() : QString();
    if (printerName.isEmpty()) {
        ctx.messages->tell(
            QStringLiteral("Varsayılan yazıcı bulunamadı. Haritayı yazdırmak için bir yazıcıyı "
                           "varsayılan yazıcı olarak ayarlayınız."),
            platform::MessageBoxes::Icon::Warning);
        return;
    }
    if (ctx.messages->ask(QStringLiteral("VARSAYILAN YAZICI ") + printerName) ==
        platform::MessageBoxes::Answer::No)
        return;
    // Reached only with a printer name, which shows that ctx.printer is set. The printer may have
    // gone while the question was open, so the pointer is checked before use.
    const std::unique_ptr<QPrinter> printer = ctx.printer->defaultPrinter();
    if (!printer || !printSheet(*printer, printedHeader(m_state.cityName), m_state.pickedPlaceName(),
                                Image1->picture(), Image1->marker())) {
        ctx.messages->tell(
            QStringLiteral("Harita yazdırılamadı: yazıcıya ulaşılamadı ya da yazdırma sırasında "
                           "bir hata oluştu."),
            platform::MessageBoxes::Icon::Warning);
    }
}

} // namespace karvelo::viewer
