// The mark of the picked place on its sheet: where it stands on the screen at the start size, zoomed
// and scrolled; when it goes; setting and removing it from the map's context menu; on real widgets over
// a real encrypted atlas.
#include "support/uifixture.h"

#include "support/pgserver.h"
#include "support/serveratlas.h"

#include "mapdb/database.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "shell/form4.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/placemarker.h"

#include <QAccessible>
#include <QClipboard>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::platform::MessageBoxes;
using karvelo::shell::Form4;

namespace {

const QColor sheetColour(0x20, 0x90, 0x40);

// Sheets of the sizes the cases need, in one colour the marker's red stands out on; places with a point
// and without.
void createMarkedAtlas(AtlasFixture& atlas) {
    atlas.create({{1, QStringLiteral("BÜYÜK PAFTADA ORTA"), 1001},
                  {2, QStringLiteral("BÜYÜK PAFTADA KÖŞE"), 1001},
                  {3, QStringLiteral("BÜYÜK PAFTADA BAŞ"), 1001},
                  {4, QStringLiteral("KÜÇÜK PAFTADA"), 1002},
                  {5, QStringLiteral("İŞARETSİZ SOKAK"), 1002},
                  {6, QStringLiteral("GENEL PAFTADA"), 1500}},
                 {{1001, gifBytes({1200, 900}, sheetColour), gifBytes({20, 20})},
                  {1002, gifBytes({300, 300}, sheetColour), gifBytes({20, 20})},
                  {1003, gifBytes({300, 300}, sheetColour), gifBytes({20, 20})},
                  {1500, gifBytes({700, 700}, sheetColour), gifBytes({70, 70})}});
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET konx = 600, kony = 450 WHERE konno = 1;"
                                         "UPDATE konum SET konx = 1190, kony = 890 WHERE konno = 2;"
                                         "UPDATE konum SET konx = 5, kony = 5 WHERE konno = 3;"
                                         "UPDATE konum SET konx = 250, kony = 40 WHERE konno = 4;"
                                         "UPDATE konum SET konx = 350, kony = 70 WHERE konno = 6;")));
}

// The main window over that atlas, on the screen; nullptr when it could not start.
Form4* shownOverMarkedAtlas(UiFixture& f) {
    createMarkedAtlas(f.atlas);
    Form4* w = f.main();
    if (!w)
        return nullptr;
    w->show();
    return QTest::qWaitForWindowExposed(w) ? w : nullptr;
}

// The marker's tip on the viewport, from the picture's own arithmetic: the pixel's centre scaled to the
// picture's size on screen, less the scroll.
QPointF expectedTip(const viewer::SheetViewer& sv, QPoint pixel) {
    const QSize picture = sv.Image1->picture().size();
    const QSizeF scale(double(sv.Image1->width()) / picture.width(),
                       double(sv.Image1->height()) / picture.height());
    const double x =
        (pixel.x() + 0.5) * scale.width() - (sv.HScroll1->isVisible() ? sv.HScroll1->value() : 0);
    const double y =
        (pixel.y() + 0.5) * scale.height() - (sv.VScroll1->isVisible() ? sv.VScroll1->value() : 0);
    return {x, y};
}

// Whether the viewport shows the marker's red ring beside its centre: to the right, or to the left where
// the right side is out of view.
bool redRing(viewer::SheetViewer& sv, QPointF centre) {
    const QImage shown = sv.Picture1->grab().toImage();
    const QPointF side(widgets::placeMarkerSize * widgets::placeMarkerRing, 0);
    QPoint ring = (centre + side).toPoint();
    if (!shown.rect().contains(ring))
        ring = (centre - side).toPoint();
    if (!shown.rect().contains(ring))
        return false;
    const QColor c = shown.pixelColor(ring);
    return c.red() > 160 && c.green() < 80 && c.blue() < 90;
}

// The point stored for a place, read over a connection of its own to the atlas the desk is set up for.
std::optional<QPoint> storedPoint(const UiFixture& f, int number) {
    auto db = f.context.openDatabase();
    auto rs = db->OpenRecordset(mapdb::statements::placeByNumber(QString::number(number)));
    return mapdb::placePoint(*rs);
}

// Answers the popup menu that shows next with the given action's text, or closes it when the text is
// empty; records the texts of its actions and whether each was enabled.
struct MenuAnswer {
    QStringList seen;
    void arm(QString choose) {
        QTimer::singleShot(0, [this, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                seen << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (kapalı)"));
            menu->close();
        });
    }
};

} // namespace

class TestMarker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void markerInView_data();
    void markerInView();
    void markerGoesAndMoves();
    void contextMenuMarks_data();
    void contextMenuMarks();
    void menuFromMouseAndKeyboard();
    void copyCoordinates();
};

void TestMarker::markerInView_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("centred");
    QTest::newRow("small sheet, no scrolling") << QStringLiteral("KÜÇÜK PAFTADA") << QPoint(250, 40) << false;
    QTest::newRow("large sheet, middle") << QStringLiteral("BÜYÜK PAFTADA ORTA") << QPoint(600, 450) << true;
    QTest::newRow("large sheet, far corner")
        << QStringLiteral("BÜYÜK PAFTADA KÖŞE") << QPoint(1190, 890) << false;
    QTest::newRow("large sheet, near the origin")
        << QStringLiteral("BÜYÜK PAFTADA BAŞ") << QPoint(5, 5) << false;
    QTest::newRow("overview, stretched") << QStringLiteral("GENEL PAFTADA") << QPoint(350, 70) << false;
}

void TestMarker::markerInView() {
    QFETCH(QString, place);
    QFETCH(QPoint, point);
    QFETCH(bool, centred);
    UiFixture f(false);
    Form4* w = shownOverMarkedAtlas(f);
    QVERIFY(w);
    viewer::SheetViewer& sv = w->sheetViewer();
    QVERIFY(pick(w, place));
    QCOMPARE(sv.Image1->marker(), std::optional<QPoint>(point));

    // At the start size: in view, and in the middle of the viewport wherever the picture reaches that far.
    const QRectF view = sv.Picture1->rect();
    QPointF tip = expectedTip(sv, point);
    QCOMPARE(sv.Image1->mapTo(sv.Picture1, *sv.Image1->markerPosition()), tip);
    QVERIFY2(view.contains(tip), qPrintable(QStringLiteral("%1,%2").arg(tip.x()).arg(tip.y())));
    if (centred)
        QVERIFY(std::abs(tip.x() - view.width() / 2) <= 1 && std::abs(tip.y() - view.height() / 2) <= 1);
    QVERIFY(redRing(sv, tip));

    // Zoomed in and out again: the same pixel of the picture, still in view (and in the middle where
    // it was).
    for (QToolButton* zoom : {sv.Command8, sv.Command8, sv.Command8, sv.Command9}) {
        QTest::mouseClick(zoom, Qt::LeftButton);
        tip = expectedTip(sv, point);
        QCOMPARE(sv.Image1->mapTo(sv.Picture1, *sv.Image1->markerPosition()), tip);
        QVERIFY(view.contains(tip));
        if (centred)
            QVERIFY(std::abs(tip.x() - view.width() / 2) <= 1 && std::abs(tip.y() - view.height() / 2) <= 1);
        QVERIFY(redRing(sv, tip));
    }

    // Scrolled: the marker moves with the picture.
    if (sv.HScroll1->isVisible()) {
        const int before = sv.HScroll1->value();
        sv.HScroll1->setValue(before > 40 ? before - 40 : before + 40);
        const QPointF moved = expectedTip(sv, point);
        QCOMPARE(moved.x() - tip.x(), double(before - sv.HScroll1->value()));
        QCOMPARE(sv.Image1->mapTo(sv.Picture1, *sv.Image1->markerPosition()), moved);
        if (view.contains(moved))
            QVERIFY(redRing(sv, moved));
    }
}

void TestMarker::markerGoesAndMoves() {
    UiFixture f(false);
    createMarkedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(w);
    viewer::SheetViewer& sv = w->sheetViewer();

    // Without a point: the sheet as ever, no marker, no bars.
    QVERIFY(pick(w, QStringLiteral("İŞARETSİZ SOKAK")));
    QVERIFY(!sv.Image1->marker());
    QVERIFY(sv.HScroll1->isHidden() && sv.VScroll1->isHidden());
    QVERIFY(sv.Image1->accessibleDescription().isEmpty());

    QVERIFY(pick(w, QStringLiteral("KÜÇÜK PAFTADA")));
    QCOMPARE(sv.Image1->marker(), std::optional<QPoint>(QPoint(250, 40)));
    QCOMPARE(sv.Image1->accessibleDescription(), QStringLiteral("KÜÇÜK PAFTADA haritada işaretli."));
    QCOMPARE(QAccessible::queryAccessibleInterface(sv.Image1)->text(QAccessible::Description),
             QStringLiteral("KÜÇÜK PAFTADA haritada işaretli."));

    // Another place moves it; a step to the next sheet takes it away.
    QVERIFY(pick(w, QStringLiteral("BÜYÜK PAFTADA ORTA")));
    QCOMPARE(sv.Image1->marker(), std::optional<QPoint>(QPoint(600, 450)));
    QTest::mouseClick(sv.Command2[2], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("1002"));
    QVERIFY(!sv.Image1->marker());
    QVERIFY(sv.Image1->accessibleDescription().isEmpty());

    // A point that lies outside the sheet's picture (an atlas changed elsewhere) marks nothing.
    QVERIFY(f.atlas.execute(QStringLiteral("UPDATE konum SET konx = 300, kony = 10 WHERE konno = 4")));
    QVERIFY(pick(w, QStringLiteral("İŞARETSİZ SOKAK")));
    QVERIFY(pick(w, QStringLiteral("KÜÇÜK PAFTADA")));
    QVERIFY(!sv.Image1->marker());
}

void TestMarker::contextMenuMarks_data() {
    QTest::addColumn<bool>("olderAtlas");
    QTest::addColumn<bool>("onServer");
    QTest::newRow("file") << false << false;
    QTest::newRow("file made before points") << true << false;
    QTest::newRow("server") << false << true;
    QTest::newRow("server atlas made before points") << true << true;
}

void TestMarker::contextMenuMarks() {
    QFETCH(bool, olderAtlas);
    QFETCH(bool, onServer);
    UiFixture f(false);
    createMarkedAtlas(f.atlas);
    if (onServer) {
        KARVELO_TEST_SERVER(server);
        f.context.server = serverAtlasFrom(f.atlas.databasePath(), QStringLiteral("isaret"));
        QVERIFY(!f.context.server.isEmpty());
        if (olderAtlas)
            QVERIFY(runAsSuperuser(f.context.server,
                                   QStringLiteral("ALTER TABLE konum DROP COLUMN konx, DROP COLUMN kony")));
        f.windows = std::make_unique<shell::Windows>(f.context);
    } else if (olderAtlas) {
        QVERIFY(f.atlas.execute(QString::fromLatin1(placesBeforePoints)));
    }
    Form4* w = f.main();
    QVERIFY(w);
    viewer::SheetViewer& sv = w->sheetViewer();
    QVERIFY(pick(w, QStringLiteral("İŞARETSİZ SOKAK")));
    const QPoint at(120, 75);

    std::unique_ptr<QMenu> menu = sv.sheetMenu(at);
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Yeri Buraya İşaretle"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Yerin İşaretini Kaldır"));
    QVERIFY(menu->actions()[0]->isEnabled());
    QVERIFY(!menu->actions()[1]->isEnabled());

    // No: nothing is written.
    f.messages.answers = {MessageBoxes::Answer::No};
    menu->actions()[0]->trigger();
    QCOMPARE(
        f.messages.texts(),
        QStringList{"İŞARETSİZ SOKAK, İsimli Kayıdı\r\nHaritada Bu Noktada İşaretlemek mi İstiyorsunuz?"});
    QCOMPARE(f.messages.shown.last().icon, MessageBoxes::Icon::Question);
    QVERIFY(!sv.Image1->marker());
    f.messages.shown.clear();

    // Yes: the place's row holds the pixel under the point, and the marker stands there.
    menu = sv.sheetMenu(at);
    menu->actions()[0]->trigger();
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(sv.Image1->marker(), std::optional<QPoint>(at));
    QCOMPARE(storedPoint(f, 5), std::optional<QPoint>(at));
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("İŞARETSİZ SOKAK")); // the list is left as it is
    f.messages.shown.clear();

    // Picked again, the place shows its new mark; then the mark goes.
    QVERIFY(pick(w, QStringLiteral("KÜÇÜK PAFTADA")));
    QVERIFY(pick(w, QStringLiteral("İŞARETSİZ SOKAK")));
    QCOMPARE(sv.Image1->marker(), std::optional<QPoint>(at));
    menu = sv.sheetMenu(at);
    QVERIFY(menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    QCOMPARE(
        f.messages.texts(),
        QStringList{"İŞARETSİZ SOKAK, İsimli Kayıdı\r\nHaritadaki İşaretini Kaldırmak mı İstiyorsunuz?"});
    QVERIFY(!sv.Image1->marker());
    QCOMPARE(storedPoint(f, 5), std::nullopt);

    // On another sheet than the place's, or off the picture, there is nothing to mark.
    QVERIFY(!sv.sheetMenu(QPoint(400, 400))->actions()[0]->isEnabled());
    QTest::mouseClick(sv.Command2[2], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("1003"));
    menu = sv.sheetMenu(at);
    QVERIFY(!menu->actions()[0]->isEnabled() && !menu->actions()[1]->isEnabled());
}

// "Koordinatları Kopyala": the picked place's point on the earth, from its sheet's extent in spherical
// Mercator metres; off where the atlas has no extents, or the place no point.
void TestMarker::copyCoordinates() {
    UiFixture f(false);
    createMarkedAtlas(f.atlas);
    // Sheet 1002 (300 x 300) from 40.2 E, 40.25 N, 3 km each way in the projection's metres.
    constexpr double r = 6378137.0, pi = 3.14159265358979323846;
    const double west = 40.2 * pi / 180 * r, north = r * std::log(std::tan(pi / 4 + 40.25 * pi / 360));
    Form4* w = f.main();
    QVERIFY(w);
    viewer::SheetViewer& sv = w->sheetViewer();
    QVERIFY(pick(w, QStringLiteral("KÜÇÜK PAFTADA")));
    QVERIFY(!sv.sheetMenu(QPoint(10, 10))->actions()[2]->isEnabled()); // no extents in this atlas

    QVERIFY(f.atlas.execute(QString::fromLatin1(mapdb::sheetExtentTableSql) +
                            QStringLiteral(";INSERT INTO pafta_kapsam VALUES (1002, %1, %2, %3, %4)")
                                .arg(west, 0, 'g', 17)
                                .arg(north - 3000, 0, 'g', 17)
                                .arg(west + 3000, 0, 'g', 17)
                                .arg(north, 0, 'g', 17)));
    QVERIFY(pick(w, QStringLiteral("İŞARETSİZ SOKAK")));
    QVERIFY(!sv.sheetMenu(QPoint(10, 10))->actions()[2]->isEnabled()); // no point
    QVERIFY(pick(w, QStringLiteral("KÜÇÜK PAFTADA")));
    std::unique_ptr<QMenu> menu = sv.sheetMenu(QPoint(10, 10));
    QAction* copy = menu->actions()[2];
    QCOMPARE(copy->text(), QStringLiteral("Koordinatları Kopyala"));
    QVERIFY(copy->isEnabled());
    QGuiApplication::clipboard()->clear();
    copy->trigger();
    // The place's point (250, 40): the middle of that pixel, 10 m to a pixel.
    const double x = west + 250.5 * 10, y = north - 40.5 * 10;
    const double longitude = x / r * 180 / pi, latitude = std::atan(std::sinh(y / r)) * 180 / pi;
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("%1, %2").arg(latitude, 0, 'f', 5).arg(longitude, 0, 'f', 5));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("40.24")));
}

void TestMarker::menuFromMouseAndKeyboard() {
    UiFixture f(false);
    Form4* w = shownOverMarkedAtlas(f);
    QVERIFY(w);
    viewer::SheetViewer& sv = w->sheetViewer();
    QVERIFY(pick(w, QStringLiteral("KÜÇÜK PAFTADA")));

    // The map takes the focus from the keyboard, and the menu key opens the menu about the middle of
    // what is in view.
    w->placeList().Command5->setFocus();
    QTest::keyClick(w->placeList().Command5, Qt::Key_Tab);
    QCOMPARE(w->focusWidget(), sv.Image1);
    MenuAnswer keyboard;
    keyboard.arm(QString());
    // As the window system hands the menu key on: a context menu event for the widget in focus.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), sv.Image1->mapToGlobal(QPoint()));
    QApplication::sendEvent(sv.Image1, &key);
    QCOMPARE(keyboard.seen, (QStringList{"Yeri Buraya İşaretle", "Yerin İşaretini Kaldır",
                                         "Koordinatları Kopyala (kapalı)"}));

    // The right mouse button off the picture: the same menu, with nothing to mark there.
    MenuAnswer mouse;
    mouse.arm(QString());
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(350, 350),
                            sv.Picture1->mapToGlobal(QPoint(350, 350)));
    QApplication::sendEvent(sv.Picture1, &click);
    QCOMPARE(mouse.seen, (QStringList{"Yeri Buraya İşaretle (kapalı)", "Yerin İşaretini Kaldır",
                                      "Koordinatları Kopyala (kapalı)"}));
}

QTEST_MAIN(TestMarker)
#include "test_marker.moc"
