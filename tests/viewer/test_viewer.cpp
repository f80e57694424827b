// The sheet on show: choosing it from the list, stepping, zoom and scroll, the mosaic window and its
// tiles, on real widgets over a real encrypted atlas.
#include "support/uifixture.h"

#include "shell/form2.h"
#include "shell/form4.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::shell::Form4;

namespace {

// An atlas whose sheets have the sizes the zoom cases need.
void createSizedAtlas(AtlasFixture& atlas) {
    // Against the 419 x 433 that the overview is stretched to, 1001 is too wide, 1002 too tall and
    // 1003 smaller both ways. Place 4 points to a sheet that is not stored. 999, 1000 and 1499 lie
    // at the ends of a row or of the numbers. Each sheet has its full picture first and its mosaic
    // picture second.
    atlas.create({{1, QStringLiteral("GENİŞ PAFTA"), 1001},
                  {2, QStringLiteral("UZUN PAFTA"), 1002},
                  {3, QStringLiteral("KÜÇÜK PAFTA"), 1003},
                  {4, QStringLiteral("KAYIP PAFTA"), 4242},
                  {5, QStringLiteral("SON SÜTUN"), 999},
                  {6, QStringLiteral("İLK SÜTUN"), 1000},
                  {7, QStringLiteral("KENAR"), 1499}},
                 {{1001, jpegBytes({600, 400}), jpegBytes({20, 20})},
                  {1002, gifBytes({400, 500}), gifBytes({20, 20})},
                  {1003, bmpBytes({300, 300}), bmpBytes({20, 20})},
                  {999, jpegBytes({99, 99}), jpegBytes({9, 9})},
                  {1000, jpegBytes({100, 100}), jpegBytes({10, 10})},
                  {1499, jpegBytes({149, 149}), jpegBytes({14, 14})},
                  {1500, jpegBytes({700, 700}), jpegBytes({70, 70})}});
}

// A picture tile's pixels once decoded.
qint64 pixelsOf(const widgets::ImageControl* control) {
    // The cast comes before the product, so that it is worked out in 64 bits. A tile without a
    // picture counts as 0.
    return qint64(control->picture().width()) * control->picture().height();
}

// Opens the far end of a FIFO whenever someone holds it open for reading, so that a test of a program
// that blocks there fails instead of hanging. Only a FIFO: on any other file the open would succeed at
// once, reader or not.
class FifoWatch {
public:
    explicit FifoWatch(QString path) : m_path(std::move(path)) {
        // Started in the constructor's body, when the path and both flags already exist for the
        // thread to use.
        m_thread = std::thread([this] {
            while (!m_stop) {
                // The pause keeps the loop from taking a whole processor, and it also bounds how
                // long the destructor waits for the thread to notice the stop flag.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Without a reader a FIFO refuses a non-blocking writer (ENXIO): no clock decides here.
                const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    // An open that succeeds means somebody has the FIFO open for reading. It lets
                    // that reader's blocked open return, and the close that follows gives it an
                    // end of file, so the test goes on and can report it.
                    m_released = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoWatch() {
        // The flag has to be set before the join, as the loop ends on nothing else.
        m_stop = true;
        m_thread.join();
    }
    bool released() const { return m_released; }

private:
    QString m_path;
    // Both flags are shared between the test's thread and the watching one, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace

// Qt Test calls a test function once for each row of its _data slot, and each call builds a new
// fixture, so rows do not see each other's windows, messages or files.
class TestViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pickShowsSheet();
    void pickOverviewStretches();
    void pickMissingSheet();
    void pickByKeyboard();
    void pickQuotedName();
    void steps_data();
    void steps();
    void stepKeepsViewport();
    void zoomClicks_data();
    void zoomClicks();
    void scrollFollowsBars();
    void zoomLimits();
    void mosaicGuard_data();
    void mosaicGuard();
    void mosaicFill();
    void mosaicEdges();
    void mosaicRefillAndReopen();
    void tileClick();
    void tileClickEmpty();
    void tileClickReloadsClosedMain();
    void tileClickWithoutDatabase();
    void strayScratchName_data();
    void strayScratchName();
    void pictureFaultsTold();
    void tilesDecodedAtTheirSize_data();
    void tilesDecodedAtTheirSize();
    void hugeTilesStayBounded();
};

void TestViewer::pickShowsSheet() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    // A picked sheet is shown at its own size from the corner, without bars, unlike the overview
    // in the next test.
    QVERIFY(!w->sheetViewer().Image1->stretch());
    QCOMPARE(w->sheetViewer().Image1->geometry(), QRect(QPoint(0, 0), smallAtlasSheetSize(1005)));
    QVERIFY(w->sheetViewer().HScroll1->isHidden() && w->sheetViewer().VScroll1->isHidden());
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->Text4->text(), QStringLiteral("6"));
    QCOMPARE(w->placeList().List1->ListCount(), 8); // not refilled
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("KARAKOL SOKAK"));
    // The recordset stands on the picked place, the same number that Text4 shows.
    QCOMPARE(w->rs->Fields(QStringLiteral("konno")).toText(), QStringLiteral("6"));
    // The picture was shown without leaving a file named "3" in the atlas's folder.
    QVERIFY(!QFile::exists(f.atlas.folder() + QStringLiteral("/3")));
}

void TestViewer::pickOverviewStretches() {
    UiFixture f;
    Form4* w = f.main();
    // Another sheet is picked first, so that the stretching checked below comes from the pick and
    // is not simply left from start-up.
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QVERIFY(pick(w, QStringLiteral("ŞEHİT ALİ CADDESİ")));
    QVERIFY(w->sheetViewer().Image1->stretch());
    QCOMPARE(w->sheetViewer().Image1->size(), QSize(419, 433));
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
}

void TestViewer::pickMissingSheet() {
    UiFixture f(false);
    createSizedAtlas(f.atlas);
    Form4* w = f.main();
    // Sheet 4242 is not in the atlas. The number reads 1500 and the boxes for the place are empty,
    // so the window does not tie a place to a sheet that is not its own.
    QVERIFY(pick(w, QStringLiteral("KAYIP PAFTA")));
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
    QCOMPARE(w->placeList().Text3->text(), QString());
    QCOMPARE(w->Text4->text(), QString());
    QVERIFY(!w->sheetViewer().Image1->stretch());
    QCOMPARE(w->sheetViewer().Image1->size(), QSize(700, 700)); // the overview now at its own size
}

void TestViewer::pickByKeyboard() {
    UiFixture f;
    Form4* w = f.main();
    // The window is shown first because a list in a hidden window cannot hold the keyboard focus.
    w->show();
    w->placeList().List1->setFocus();
    QTest::keyClick(w->placeList().List1, Qt::Key_Down);
    QTest::keyClick(w->placeList().List1, Qt::Key_Down);
    // The test does not say which row two presses reach; it asks that the place shown is the row
    // the list itself is on.
    QCOMPARE(w->placeList().Text3->text(), w->placeList().List1->Text());
    QVERIFY(!w->Text4->text().isEmpty());
}

void TestViewer::pickQuotedName() {
    UiFixture f;
    Form4* w = f.main();
    // The apostrophe would end a text literal in SQL too early if the name went into a statement
    // as it is.
    QVERIFY(pick(w, QStringLiteral("O'NUN SOKAĞI")));
    QCOMPARE(w->Text4->text(), QStringLiteral("7"));
    QCOMPARE(w->Text2->text(), QStringLiteral("1004"));
}

void TestViewer::steps_data() {
    QTest::addColumn<QString>("from");
    // The index into Command2: 0 is up, 1 left, 2 right and 3 down. "to" is the sheet on show
    // after the click and "looked" the one the step went for; they differ when that sheet does not
    // exist.
    QTest::addColumn<int>("arrow");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("looked");
    QTest::newRow("down from 905") << "İNÖNÜ PARKI" << 3 << "1005"
                                   << "1005";
    QTest::newRow("up from 1005") << "KARAKOL SOKAK" << 0 << "905"
                                  << "905";
    QTest::newRow("left from 1005") << "KARAKOL SOKAK" << 1 << "1004"
                                    << "1004";
    QTest::newRow("right from 1005") << "KARAKOL SOKAK" << 2 << "1006"
                                     << "1006";
    // 905 minus a row is 805, which is not stored, so the sheet on show stays 905.
    QTest::newRow("up from 905 to a missing sheet") << "İNÖNÜ PARKI" << 0 << "905"
                                                    << "805";
}

void TestViewer::steps() {
    QFETCH(QString, from);
    QFETCH(int, arrow);
    QFETCH(QString, to);
    QFETCH(QString, looked);
    UiFixture f;
    Form4* w = f.main();
    pick(w, from);
    QTest::mouseClick(w->sheetViewer().Command2[arrow], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), to);
    // Each sheet reached here has one place, so a step that succeeds leaves one record. The step
    // to 805 leaves none, although the statement checked next names 905, the sheet that was kept.
    QCOMPARE(w->rs->RecordCount(), looked == to ? 1L : 0L);
    QCOMPARE(w->sql,
             QStringLiteral("SELECT * FROM konum WHERE konres= ") + to + QStringLiteral(" order by konad "));
    QVERIFY(w->placeList().Label2->text().endsWith(QStringLiteral(" ADET KAYIT BULUNDU")));
    // A step moves the sheet but leaves the name of the place that was picked.
    QCOMPARE(w->placeList().Text3->text(), from);
    QCOMPARE(w->sheetViewer().Image1->picture().size(), smallAtlasSheetSize(to.toInt()));
}

void TestViewer::stepKeepsViewport() {
    UiFixture f(false);
    createSizedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("SON SÜTUN"))); // 999
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton); // 299 x 299
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton); // 449 x 449: the horizontal bar shows
    // 99 + 7 x 50 = 449, which is past the 419 of the view's width, so the bar is there to be
    // scrolled.
    QVERIFY(!w->sheetViewer().HScroll1->isHidden());
    w->sheetViewer().HScroll1->setValue(30);
    const QRect geometry = w->sheetViewer().Image1->geometry();
    QTest::mouseClick(w->sheetViewer().Command2[2], Qt::LeftButton); // right: 1000
    QCOMPARE(w->Text2->text(), QStringLiteral("1000"));
    // Sheet 1000 is 100 x 100, but it is drawn stretched into the 449 x 449 of the sheet before it
    // and at the same offset. A pick would have gone back to the sheet's own size and to the
    // corner.
    QCOMPARE(w->sheetViewer().Image1->geometry(), geometry);
    QVERIFY(w->sheetViewer().Image1->stretch());
    QCOMPARE(w->sheetViewer().HScroll1->value(), 30);
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("SON SÜTUN"));
    // The list is filled again with the places of the new sheet, while Text3 still names the one
    // picked earlier.
    QCOMPARE(listTexts(w), QStringList{"İLK SÜTUN"});
    QTest::mouseClick(w->sheetViewer().Command2[1], Qt::LeftButton); // left: back to 999
    QCOMPARE(w->Text2->text(), QStringLiteral("999"));
}

void TestViewer::zoomClicks_data() {
    QTest::addColumn<bool>("sized");        // the atlas of sized sheets, else the small one
    QTest::addColumn<QStringList>("steps"); // "+" zoom in, "-" zoom out, anything else a place to pick
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<int>("barMaximum"); // the horizontal bar's, when it is shown
    // From start-up, the overview stretched over 419 x 433: every click takes or gives 50 pixels a side.
    QTest::newRow("in from start-up") << false << QStringList{"+"} << QSize(469, 483) << true << 469;
    // Zooming out does not lower the bar's maximum: it stays at 469 although the picture is back
    // at 419.
    QTest::newRow("in, out: the bars stay")
        << false << QStringList{"+", "-"} << QSize(419, 433) << true << 469;
    // 369 x 383 is inside 419 x 433 on both sides, and the bars are gone.
    QTest::newRow("in, out, out") << false << QStringList{"+", "-", "-"} << QSize(369, 383) << false << 0;
    QTest::newRow("out from start-up") << false << QStringList{"-"} << QSize(369, 383) << false << 0;
    // 419 - 8 x 50 = 19 and 433 - 8 x 50 = 33. Another click would take both sides below zero.
    QTest::newRow("eight outs") << false << QStringList(8, "-") << QSize(19, 33) << false << 0;
    QTest::newRow("a ninth would leave nothing")
        << false << QStringList(9, "-") << QSize(19, 33) << false << 0;
    // From a sheet's own size.
    QTest::newRow("wide, out") << true << QStringList{"GENİŞ PAFTA", "-"} << QSize(550, 350) << false << 0;
    QTest::newRow("wide, in") << true << QStringList{"GENİŞ PAFTA", "+"} << QSize(650, 450) << true << 650;
    QTest::newRow("a pick undoes the zoom")
        << true << QStringList{"GENİŞ PAFTA", "-", "UZUN PAFTA", "GENİŞ PAFTA", "+"} << QSize(650, 450)
        << true << 650;
    // 450 is still more than 433, yet no bars are shown: the pick hid them and zooming out does
    // not bring them back.
    QTest::newRow("tall, out") << true << QStringList{"UZUN PAFTA", "-"} << QSize(350, 450) << false << 0;
    QTest::newRow("tall, out, in, in")
        << true << QStringList{"UZUN PAFTA", "-", "+", "+"} << QSize(450, 550) << true << 450;
    // The sheet is 105 x 80. One click gives 55 x 30; a second would give 5 x -20, so it changes
    // neither side.
    QTest::newRow("small, out") << false << QStringList{"İNÖNÜ PARKI", "-"} << QSize(55, 30) << false << 0;
    QTest::newRow("small, out twice: refused")
        << false << QStringList{"İNÖNÜ PARKI", "-", "-"} << QSize(55, 30) << false << 0;
}

void TestViewer::zoomClicks() {
    QFETCH(bool, sized);
    QFETCH(QStringList, steps);
    QFETCH(QSize, size);
    QFETCH(bool, bars);
    QFETCH(int, barMaximum);
    // The fixture fills the small atlas itself unless the row asks for the sized one, which then
    // has to be created before main() opens the window.
    UiFixture f(!sized);
    if (sized)
        createSizedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(w);
    for (const QString& step : steps) {
        if (step == u"+")
            QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
        else if (step == u"-")
            QTest::mouseClick(w->sheetViewer().Command9, Qt::LeftButton);
        else
            QVERIFY(pick(w, step));
    }
    QCOMPARE(w->sheetViewer().Image1->size(), size);
    // After a zoom the picture is stretched to the new size. Without stretching, the control has
    // to be exactly as large as its picture.
    QVERIFY(w->sheetViewer().Image1->stretch() || size == w->sheetViewer().Image1->picture().size());
    QCOMPARE(!w->sheetViewer().HScroll1->isHidden(), bars);
    QCOMPARE(!w->sheetViewer().VScroll1->isHidden(), bars);
    // A hidden bar can keep an older maximum, so the 0 in the rows without bars is a filler that
    // is not compared.
    if (bars)
        QCOMPARE(w->sheetViewer().HScroll1->maximum(), barMaximum);
}

void TestViewer::scrollFollowsBars() {
    UiFixture f;
    Form4* w = f.main();
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    // The maximum is the picture's full width, 469, and the picture's position is the value with
    // its sign turned: 469 gives -469.
    w->sheetViewer().HScroll1->setValue(w->sheetViewer().HScroll1->maximum());
    QCOMPARE(w->sheetViewer().Image1->x(), -469);
    w->sheetViewer().VScroll1->setValue(100);
    QCOMPARE(w->sheetViewer().Image1->y(), -100);
    // One step of the bar is 2, so -100 becomes -102.
    w->sheetViewer().VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(w->sheetViewer().Image1->y(), -102);
    // Zooming out until the bars hide keeps the offset; a pick resets it.
    QTest::mouseClick(w->sheetViewer().Command9, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command9, Qt::LeftButton);
    QCOMPARE(w->sheetViewer().Image1->pos(), QPoint(-469, -102));
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QCOMPARE(w->sheetViewer().Image1->pos(), QPoint(0, 0));
    QVERIFY(w->sheetViewer().HScroll1->isHidden() && w->sheetViewer().VScroll1->isHidden());
}

void TestViewer::zoomLimits() {
    UiFixture f;
    Form4* w = f.main();
    // Only the click that would leave a side of zero or less does nothing (the table above has the
    // ordinary sizes); a side of one is still a picture.
    w->sheetViewer().Image1->resize(51, 400);
    QTest::mouseClick(w->sheetViewer().Command9, Qt::LeftButton);
    QCOMPARE(w->sheetViewer().Image1->size(), QSize(1, 350));
    // 50 - 50 would leave nothing. The other side could shrink but stays at 400 as well: the click
    // works on both sides or on neither.
    w->sheetViewer().Image1->resize(50, 400);
    QTest::mouseClick(w->sheetViewer().Command9, Qt::LeftButton);
    QCOMPARE(w->sheetViewer().Image1->size(), QSize(50, 400));

    // 32740 + 50 is 32790, over the limit of 32767, so the click is refused.
    w->sheetViewer().Image1->resize(32740, 32740);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QCOMPARE(w->sheetViewer().Image1->size(), QSize(32740, 32740)); // a bar's maximum cannot pass 32767

    // A zoom in that lowers a maximum below the value pulls the value and the picture back at once.
    w->sheetViewer().Image1->resize(1000, 1000);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    w->sheetViewer().HScroll1->setValue(1050);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    w->sheetViewer().HScroll1->show();
    w->sheetViewer().HScroll1->setValue(1000);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton); // 155 x 130: no bar changes
    w->sheetViewer().Image1->resize(600, 600);
    // Lowering the maximum makes the bar cut its own value from 1000 to 650, and that change moves
    // the picture to -650.
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton); // 650: maximum 650 below the value 1000
    QCOMPARE(w->sheetViewer().HScroll1->maximum(), 650);
    QCOMPARE(w->sheetViewer().HScroll1->value(), 650);
    QCOMPARE(w->sheetViewer().Image1->x(), -650);
}

void TestViewer::mosaicGuard_data() {
    QTest::addColumn<QString>("sheet");
    QTest::newRow("empty") << "";
    QTest::newRow("overview") << "1500";
    QTest::newRow("above 1499") << "1501";
}

void TestViewer::mosaicGuard() {
    QFETCH(QString, sheet);
    UiFixture f;
    Form4* w = f.main();
    // The number is written straight into the box that the mosaic button reads, so that numbers no
    // place leads to can be tried. 1499 is the highest that still opens a mosaic, as mosaicEdges()
    // shows.
    w->Text2->setText(sheet);
    const QString sql = w->sql;
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    QVERIFY(!f.windows->form2Loaded());
    // The last statement is unchanged, so the click ended before it asked the atlas for anything.
    QCOMPARE(w->sql, sql);
}

void TestViewer::mosaicFill() {
    UiFixture f;
    Form4* w = f.main();
    // Neither coordinate is zero, so the check below can show that the mosaic takes over the main
    // window's x and opens at y 0.
    w->move(37, 50);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    QVERIFY(f.windows->form2Loaded());
    shell::Form2* m = f.windows->form2();
    QVERIFY(m->isVisible());
    QCOMPARE(m->size(), QSize(579, 538));
    QCOMPARE(m->pos(), QPoint(37, 0));
    // The tags in tile order around 1005 at index 4. "0" stands where the atlas has no such sheet:
    // 904, 1104 and 1106.
    const QStringList expected{"0", "905", "906", "1004", "1005", "1006", "0", "1105", "0"};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(m->Image1[i]->tag(), expected[i]);
        QCOMPARE(m->Image1[i]->handle() != 0, expected[i] != "0");
        // Three columns of 193 make the window's width of 579. Tile 5, for example, is in column 2
        // and row 1, so it starts at (386, 181).
        QCOMPARE(m->Image1[i]->geometry(), QRect((i % 3) * 193, (i / 3) * 181, 193, 181));
        QCOMPARE(m->Image1[i]->accessibleName(),
                 expected[i] == "0" ? QStringLiteral("Boş") : QStringLiteral("Pafta ") + expected[i]);
        QCOMPARE(m->Image1[i]->toolTip(), QStringLiteral("Tıklayarak Haritayı Görebilirsiniz"));
    }
    QCOMPARE(m->Image1[1]->picture().size(), QSize(30, 20)); // the mosaic picture, not the sheet
    QCOMPARE(w->sql, QStringLiteral("SELECT * FROM hrt WHERE sno=1006 ")); // tile 5 is read last
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QVERIFY(!QFile::exists(f.atlas.folder() + QStringLiteral("/3")));
}

void TestViewer::mosaicEdges() {
    UiFixture f(false);
    createSizedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("İLK SÜTUN"))); // 1000: its left neighbour is 999
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    shell::Form2* m = f.windows->form2();
    QCOMPARE(m->Image1[3]->tag(), QStringLiteral("999"));
    QCOMPARE(m->Image1[5]->tag(), QStringLiteral("1001"));
    QVERIFY(pick(w, QStringLiteral("KENAR"))); // 1499: its right neighbour is the overview sheet
    // The window is already open, so this click fills it again, and m still points to it.
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    QCOMPARE(m->Image1[5]->tag(), QStringLiteral("1500"));
    QCOMPARE(m->Image1[5]->picture().size(), QSize(70, 70));
    // Tile 3 held 999 a moment ago. 1498 is not stored, so the fill has to empty the tile, or the
    // old neighbour would stay on show.
    QCOMPARE(m->Image1[3]->tag(), QStringLiteral("0")); // cleared by the fill
    // Reached through a tile, the overview is shown at its own 700 x 700. Picked from the list it
    // is stretched to 419 x 433, as in pickOverviewStretches().
    QTest::mouseClick(m->Image1[5], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
    QVERIFY(!w->sheetViewer().Image1->stretch());
    QCOMPARE(w->sheetViewer().Image1->size(), QSize(700, 700));
}

void TestViewer::mosaicRefillAndReopen() {
    UiFixture f;
    Form4* w = f.main();
    w->move(11, 20);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    shell::Form2* m = f.windows->form2();
    // A place of its own, unlike the one it opened at, so the next click shows whether filling the
    // window again also moves it.
    m->move(123, 45);
    QVERIFY(pick(w, QStringLiteral("İNÖNÜ PARKI")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    QCOMPARE(f.windows->form2(), m);
    QCOMPARE(m->pos(), QPoint(123, 45));
    QCOMPARE(m->Image1[4]->tag(), QStringLiteral("905"));
    QCOMPARE(m->Image1[7]->tag(), QStringLiteral("1005"));
    m->close();
    // Closing only schedules the deletion; it has to be carried out before the window counts as
    // unloaded. From here on m no longer points to a window.
    flushDeletes();
    QVERIFY(!f.windows->form2Loaded());
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    // A new window is placed from the main window once more, at its x and at 0, and does not
    // remember where the old one was.
    QCOMPARE(f.windows->form2()->pos(), QPoint(11, 0));
}

void TestViewer::tileClick() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    // 105 + 7 x 50 = 455 is wider than 419, while 80 + 7 x 50 = 430 is still under 433, so the
    // width alone calls for a bar.
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton); // 455 x 430: the horizontal bar shows
    w->sheetViewer().HScroll1->setValue(40);
    // Minimised on purpose: choosing a tile has to bring the main window back, which the check of
    // the window state further down confirms.
    w->setWindowState(Qt::WindowMinimized);
    shell::Form2* m = f.windows->form2();
    m->Image1[1]->setFocus();
    QTest::keyClick(m->Image1[1], Qt::Key_Space); // from the keyboard as well
    QCOMPARE(w->Text2->text(), QStringLiteral("905"));
    QVERIFY(!w->sheetViewer().Image1->stretch());
    QCOMPARE(w->sheetViewer().Image1->size(), smallAtlasSheetSize(905));
    // Unlike a step with an arrow, a tile gives the sheet its own size back, but the offset and
    // the bar stay as they were, so the picture is at -40.
    QCOMPARE(w->sheetViewer().Image1->x(), -40);
    QCOMPARE(w->sheetViewer().HScroll1->value(), 40);
    QVERIFY(!w->sheetViewer().HScroll1->isHidden());
    // The place picked earlier stays in its boxes, while the list now has the places of the tile's
    // sheet.
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->Text4->text(), QStringLiteral("6"));
    QCOMPARE(listTexts(w), QStringList{"İNÖNÜ PARKI"});
    QCOMPARE(w->windowState() & Qt::WindowMinimized, Qt::WindowNoState);
    QCOMPARE(m->Image1[1]->tag(), QStringLiteral("905")); // the tiles stay
}

void TestViewer::tileClickEmpty() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    // Puts three names into the list that do not all belong to 1005. If a click on an empty tile
    // filled the list again, they would be gone.
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    // Tile 0 stands for 904, which is not in the atlas.
    QTest::mouseClick(f.windows->form2()->Image1[0], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QCOMPARE(w->sheetViewer().Image1->size(), smallAtlasSheetSize(1005));
    QCOMPARE(listTexts(w), (QStringList{"ATATÜRK CADDESİ", "ÇINAR SOKAK", "KARAKOL SOKAK"}));
}

void TestViewer::tileClickReloadsClosedMain() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    w->close();
    // The closed window has to be really deleted, or the tile would find the old one. Until it is
    // set again below, w points to nothing usable.
    flushDeletes();
    QVERIFY(!f.windows->form4Loaded());
    QTest::mouseClick(f.windows->form2()->Image1[7], Qt::LeftButton);
    QVERIFY(f.windows->form4Loaded());
    w = f.windows->form4();
    QVERIFY(w->isVisible());
    QCOMPARE(w->Text2->text(), QStringLiteral("1105"));
    // The window is new and no place was picked in it, so this box is empty, where tileClick()
    // still finds the old number.
    QCOMPARE(w->Text4->text(), QString());
    QCOMPARE(listTexts(w), QStringList{"KÖPRÜ MEYDANI"});
}

void TestViewer::tileClickWithoutDatabase() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    // Changed after the mosaic has been filled, so the failure falls on the tile click, which
    // needs the atlas again and cannot open it with this password.
    f.context.password = QStringLiteral("artık-başka-parola");
    QTest::mouseClick(f.windows->form2()->Image1[1], Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().icon, platform::MessageBoxes::Icon::Critical);
    // The failed click leaves the number, the picture and its size as they were, so they still
    // belong together.
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QVERIFY(!w->sheetViewer().Image1->stretch() &&
            w->sheetViewer().Image1->size() == smallAtlasSheetSize(1005));
}

void TestViewer::strayScratchName_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("hard link") << "hard";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("fifo") << "fifo";
}

// A "3" in the program folder that the atlas did not make: every picture still shows, and the "3", what
// it points to, and the folder stay exactly as they were.
void TestViewer::strayScratchName() {
    QFETCH(QString, kind);
    UiFixture f;
    // Outside the atlas's folder, so that the target does not appear in the listing of that
    // folder.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("hedef.txt"));
    const QString stray = QDir(f.atlas.folder()).filePath(QStringLiteral("3"));
    const QByteArray original("özgün içerik");
    const auto writeFile = [&](const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
    };
    // The dangling link gets no target: it points to a name that must still not exist at the end.
    if (kind == "link" || kind == "hard")
        writeFile(target);
    if (kind == "link" || kind == "dangling")
        QVERIFY(QFile::link(target, stray));
    // A hard link needs both names on the same file system, so the atlas's folder and the
    // temporary one have to share it.
    if (kind == "hard")
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(stray).constData()), 0);
    if (kind == "read-only") {
        writeFile(stray);
        QVERIFY(QFile::setPermissions(stray, QFileDevice::ReadOwner));
    }
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(stray).constData(), 0600), 0);
    // System makes the listing include FIFOs and links that lead nowhere, and Hidden the names
    // that start with a dot. It is taken before the window opens, so that anything the program
    // adds shows up.
    const QStringList folderBefore =
        QDir(f.atlas.folder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    // The watch has to run before main() loads the first picture, or a read of the FIFO would
    // block the test. Declared after the fixture, it also stops before the fixture goes.
    std::optional<FifoWatch> watch;
    if (kind == "fifo")
        watch.emplace(stray);
    Form4* w = f.main();
    QVERIFY(w);
    QCOMPARE(w->sheetViewer().Image1->picture().size(), smallAtlasSheetSize(1500));
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QCOMPARE(w->sheetViewer().Image1->picture().size(), smallAtlasSheetSize(1005));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    QTest::mouseClick(f.windows->form2()->Image1[1], Qt::LeftButton);
    QCOMPARE(w->sheetViewer().Image1->picture().size(), smallAtlasSheetSize(905));
    // A release means something opened the FIFO for reading, which showing pictures must not do.
    QVERIFY(!watch || !watch->released());
    QVERIFY(f.messages.shown.isEmpty());

    QCOMPARE(QDir(f.atlas.folder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), folderBefore);
    const QFileInfo info(stray);
    if (kind == "link" || kind == "dangling") {
        QVERIFY(info.isSymLink());
        QCOMPARE(info.symLinkTarget(), target);
    }
    // Writing through the link would have created the file it points to.
    if (kind == "dangling")
        QVERIFY(!QFile::exists(target));
    // Both kinds of link lead to the target's content, so a write to "3" would show up here.
    if (kind == "link" || kind == "hard") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
    }
    if (kind == "read-only") {
        // Reduced to the owner's bits, because Qt also reports what the current user may do, and
        // that would make the comparison depend on who runs the test.
        QCOMPARE(info.permissions() &
                     (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                 QFileDevice::ReadOwner);
        QFile file(stray);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
    }
    if (kind == "fifo") {
        struct stat st {};
        // lstat() looks at the name without opening it; opening a FIFO for reading would wait for
        // a writer.
        QCOMPARE(::lstat(QFile::encodeName(stray).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }
}

// A sheet whose picture is damaged or missing: the user is told which and why, the sheet is still the
// one on show, and an add on it says why it cannot be done instead of doing nothing.
void TestViewer::pictureFaultsTold() {
    UiFixture f(false);
    // 1005 has a damaged sheet but a good tile; 1006 has an empty sheet and a damaged tile. The
    // two kinds of message and the mosaic's own can so be told apart.
    f.atlas.create({{1, QStringLiteral("BOZUK PAFTADA"), 1005}, {2, QStringLiteral("BOŞ PAFTADA"), 1006}},
                   {{1005, QByteArray("bu bir resim değil"), gifBytes({20, 20})},
                    {1006, QByteArray(), QByteArray("bozuk")},
                    {1004, jpegBytes({104, 80}), jpegBytes({20, 20})},
                    {1500, jpegBytes({50, 50}), jpegBytes({5, 5})}});
    Form4* w = f.main();
    QVERIFY(f.messages.shown.isEmpty());
    QVERIFY(pick(w, QStringLiteral("BOZUK PAFTADA")));
    QCOMPARE(f.messages.texts(),
             QStringList{"1005 numaralı paftanın resmi gösterilemedi: kayıtlı resim bozuk ya da tanınmayan "
                         "bir biçimde."});
    QCOMPARE(f.messages.shown[0].icon, platform::MessageBoxes::Icon::Warning);
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QCOMPARE(w->sheetViewer().Image1->handle(), 0);

    // Cleared before each step, so that the texts compared are just the ones this step caused.
    f.messages.shown.clear();
    QTest::mouseClick(w->placeList().Command6,
                      Qt::LeftButton); // the picked name, on a sheet without a picture
    QCOMPARE(f.messages.texts(),
             QStringList{"Kayıt eklenemedi: yandaki harita boş, çünkü 1005 numaralı paftanın resmi "
                         "gösterilemedi."});
    // Still the two places the atlas was created with: the refused add wrote nothing.
    QCOMPARE(f.atlas.places().size(), 2);

    f.messages.shown.clear();
    QTest::mouseClick(w->sheetViewer().Command2[2], Qt::LeftButton);
    // An empty picture is reported as not stored, a different reason from the damaged one above.
    QCOMPARE(f.messages.texts(),
             QStringList{"1006 numaralı paftanın resmi gösterilemedi: resim kayıtlı değil."});
    QCOMPARE(w->Text2->text(), QStringLiteral("1006"));

    // The mosaic tells once, for all its tiles.
    f.messages.shown.clear();
    QTest::mouseClick(w->sheetViewer().Command2[1], Qt::LeftButton); // back to 1005
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    // The first text comes from stepping back to 1005, whose sheet is still damaged; the second is
    // the mosaic's. It lists 1006 alone, since the tile of 1005 is good and neighbours that are
    // not stored are not faults.
    QCOMPARE(f.messages.texts(),
             (QStringList{"1005 numaralı paftanın resmi gösterilemedi: kayıtlı resim bozuk ya da tanınmayan "
                          "bir biçimde.",
                          "Çevre görünümünde bazı paftaların resimleri gösterilemedi:\r\n"
                          "1006: kayıtlı resim bozuk ya da tanınmayan bir biçimde."}));
    shell::Form2* m = f.windows->form2();
    QVERIFY(m->Image1[3]->handle() != 0 && m->Image1[4]->handle() != 0);
    // A tile with a damaged picture keeps its sheet's number, unlike one whose sheet does not
    // exist, which has "0".
    QCOMPARE(m->Image1[5]->tag(), QStringLiteral("1006"));
    QCOMPARE(m->Image1[5]->handle(), 0);
}

void TestViewer::tilesDecodedAtTheirSize_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Larger than a tile in both directions, so each format has to be brought down.
    QTest::newRow("jpeg") << jpegBytes({1000, 800});
    QTest::newRow("gif") << gifBytes({1000, 800});
    QTest::newRow("bmp") << bmpBytes({1000, 800});
    QTest::newRow("png") << largePngBytes({1000, 800});
}

void TestViewer::tilesDecodedAtTheirSize() {
    QFETCH(QByteArray, bytes);
    UiFixture f(false);
    f.atlas.create({{1, QStringLiteral("ORTA"), 1005}},
                   {{1005, jpegBytes({105, 80}), bytes}, {1006, jpegBytes({106, 80}), jpegBytes({50, 300})}});
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("ORTA")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    shell::Form2* m = f.windows->form2();
    // The picture fills the tile exactly and does not keep its proportions: 1000 x 800 becomes 193
    // x 181.
    QCOMPARE(m->Image1[4]->picture().size(), QSize(193, 181));
    // Each side is limited by itself: 50 is under 193 and stays, 300 comes down to 181.
    QCOMPARE(m->Image1[5]->picture().size(), QSize(50, 181)); // never enlarged, only brought down
    QVERIFY(f.messages.shown.isEmpty());
    // The sheet a tile click shows is the full picture, at its own size.
    QTest::mouseClick(m->Image1[4], Qt::LeftButton);
    QCOMPARE(w->sheetViewer().Image1->picture().size(), QSize(105, 80));
}

// Nine tiles of 5,000 by 5,000 pixels (a few kilobytes each when stored): the window holds no more than
// nine tile-sized pictures, and the user hears which tiles were not shown.
void TestViewer::hugeTilesStayBounded() {
    UiFixture f(false);
    const QByteArray huge = largePngBytes({5000, 5000});
    // Small when stored but not when decoded: at four bytes a pixel one tile would take 100 MB,
    // and nine of them 900 MB.
    QVERIFY(huge.size() < 200000);
    QList<Sheet> sheets;
    // The nine numbers around 1005, so that no tile stays empty for want of a sheet.
    for (const std::int32_t sno : {904, 905, 906, 1004, 1005, 1006, 1104, 1105, 1106})
        sheets.append({sno, jpegBytes({100, 80}), huge});
    f.atlas.create({{1, QStringLiteral("ORTA"), 1005}}, sheets);
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("ORTA")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    shell::Form2* m = f.windows->form2();
    qint64 pixels = 0;
    for (int i = 0; i < 9; ++i) {
        // 193 x 181 is 34,933 pixels. A tile that was refused has no picture and counts as 0.
        QVERIFY(pixelsOf(m->Image1[i]) <= 193 * 181);
        pixels += pixelsOf(m->Image1[i]);
        // Each tile still has its sheet's number, although its picture was not shown.
        QCOMPARE(m->Image1[i]->tag() != QStringLiteral("0"), true);
    }
    QVERIFY(pixels <= 9 * 193 * 181);
    // One message for the nine tiles, with a reason for each sheet it names. The 1000 x 800 PNG of
    // the test before is shown without one, so the limit lies between the two sizes.
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY(f.messages.shown[0].text.contains(QStringLiteral("1005: resim çok büyük (5000 x 5000 piksel)")));
}

// Makes the QApplication that the windows need; the moc file follows because the test class is
// defined in this source file.
QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
