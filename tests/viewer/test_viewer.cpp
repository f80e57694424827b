// The sheet on show: choosing it from the list, stepping, zoom and scroll, the mosaic window and its
// tiles, on real widgets over a real encrypted atlas.
#include "support/uifixture.h"

#include "shell/controls.h"
#include "shell/form4.h"
#include "viewer/form2.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::shell::Form4;

namespace {

// An atlas whose sheets have the sizes the zoom cases need.
void createSizedAtlas(AtlasFixture& atlas) {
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

} // namespace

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
    void zoomFromStartUp();
    void zoomOwnSizes();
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
};

void TestViewer::pickShowsSheet() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QVERIFY(!w->Image1->stretch());
    QCOMPARE(w->Image1->geometry(), QRect(QPoint(0, 0), smallAtlasSheetSize(1005)));
    QVERIFY(w->HScroll1->isHidden() && w->VScroll1->isHidden());
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QCOMPARE(w->Text3->text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->Text4->text(), QStringLiteral("6"));
    QCOMPARE(w->List1->ListCount(), 8); // not refilled
    QCOMPARE(w->List1->Text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->rs->Fields(QStringLiteral("konno")).toText(), QStringLiteral("6"));
    QVERIFY(!QFile::exists(f.atlas.folder() + QStringLiteral("/3")));
}

void TestViewer::pickOverviewStretches() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QVERIFY(pick(w, QStringLiteral("ŞEHİT ALİ CADDESİ")));
    QVERIFY(w->Image1->stretch());
    QCOMPARE(w->Image1->size(), QSize(419, 433));
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
}

void TestViewer::pickMissingSheet() {
    UiFixture f(false);
    createSizedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KAYIP PAFTA")));
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
    QCOMPARE(w->Text3->text(), QString());
    QCOMPARE(w->Text4->text(), QString());
    QVERIFY(!w->Image1->stretch());
    QCOMPARE(w->Image1->size(), QSize(700, 700)); // the overview now at its own size
}

void TestViewer::pickByKeyboard() {
    UiFixture f;
    Form4* w = f.main();
    w->show();
    w->List1->setFocus();
    QTest::keyClick(w->List1, Qt::Key_Down);
    QTest::keyClick(w->List1, Qt::Key_Down);
    QCOMPARE(w->Text3->text(), w->List1->Text());
    QVERIFY(!w->Text4->text().isEmpty());
}

void TestViewer::pickQuotedName() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("O'NUN SOKAĞI")));
    QCOMPARE(w->Text4->text(), QStringLiteral("7"));
    QCOMPARE(w->Text2->text(), QStringLiteral("1004"));
}

void TestViewer::steps_data() {
    QTest::addColumn<QString>("from");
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
    QTest::mouseClick(w->Command2[arrow], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), to);
    QCOMPARE(w->rs->RecordCount(), looked == to ? 1L : 0L);
    QCOMPARE(w->sql,
             QStringLiteral("SELECT * FROM konum WHERE konres= ") + to + QStringLiteral(" order by konad "));
    QVERIFY(w->Label2->text().endsWith(QStringLiteral(" ADET KAYIT BULUNDU")));
    QCOMPARE(w->Text3->text(), from);
    QCOMPARE(w->Image1->picture().size(), smallAtlasSheetSize(to.toInt()));
}

void TestViewer::stepKeepsViewport() {
    UiFixture f(false);
    createSizedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("SON SÜTUN"))); // 999
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton); // 299 x 299
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton); // 449 x 449: the horizontal bar shows
    QVERIFY(!w->HScroll1->isHidden());
    w->HScroll1->setValue(30);
    const QRect geometry = w->Image1->geometry();
    QTest::mouseClick(w->Command2[2], Qt::LeftButton); // right: 1000
    QCOMPARE(w->Text2->text(), QStringLiteral("1000"));
    QCOMPARE(w->Image1->geometry(), geometry);
    QVERIFY(w->Image1->stretch());
    QCOMPARE(w->HScroll1->value(), 30);
    QCOMPARE(w->Text3->text(), QStringLiteral("SON SÜTUN"));
    QCOMPARE(listTexts(w), QStringList{"İLK SÜTUN"});
    QTest::mouseClick(w->Command2[1], Qt::LeftButton); // left: back to 999
    QCOMPARE(w->Text2->text(), QStringLiteral("999"));
}

void TestViewer::zoomFromStartUp() {
    UiFixture f;
    Form4* w = f.main();
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(469, 483));
    QVERIFY(!w->HScroll1->isHidden() && !w->VScroll1->isHidden());
    QCOMPARE(w->HScroll1->maximum(), 469);
    QCOMPARE(w->VScroll1->maximum(), 483);
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(419, 433));
    QVERIFY(!w->HScroll1->isHidden() && !w->VScroll1->isHidden());
    QCOMPARE(w->HScroll1->maximum(), 469);
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(369, 383));
    QVERIFY(w->HScroll1->isHidden() && w->VScroll1->isHidden());

    UiFixture g;
    Form4* v = g.main();
    QTest::mouseClick(v->Command9, Qt::LeftButton);
    QCOMPARE(v->Image1->size(), QSize(369, 383));
    QVERIFY(v->HScroll1->isHidden() && v->VScroll1->isHidden());
}

void TestViewer::zoomOwnSizes() {
    UiFixture f(false);
    createSizedAtlas(f.atlas);
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("GENİŞ PAFTA")));
    QCOMPARE(w->Image1->size(), QSize(600, 400));
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(550, 350));
    QVERIFY(w->HScroll1->isHidden() && w->VScroll1->isHidden());
    QVERIFY(pick(w, QStringLiteral("UZUN PAFTA")));
    QVERIFY(pick(w, QStringLiteral("GENİŞ PAFTA")));
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(650, 450));
    QVERIFY(!w->HScroll1->isHidden() && !w->VScroll1->isHidden());

    QVERIFY(pick(w, QStringLiteral("UZUN PAFTA")));
    QCOMPARE(w->Image1->size(), QSize(400, 500));
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(350, 450));
    QVERIFY(w->HScroll1->isHidden() && w->VScroll1->isHidden());
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(450, 550));
    QVERIFY(!w->HScroll1->isHidden() && !w->VScroll1->isHidden());
}

void TestViewer::scrollFollowsBars() {
    UiFixture f;
    Form4* w = f.main();
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    w->HScroll1->setValue(w->HScroll1->maximum());
    QCOMPARE(w->Image1->x(), -469);
    w->VScroll1->setValue(100);
    QCOMPARE(w->Image1->y(), -100);
    w->VScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(w->Image1->y(), -102);
    // Zooming out until the bars hide keeps the offset; a pick resets it.
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->pos(), QPoint(-469, -102));
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QCOMPARE(w->Image1->pos(), QPoint(0, 0));
    QVERIFY(w->HScroll1->isHidden() && w->VScroll1->isHidden());
}

void TestViewer::zoomLimits() {
    UiFixture f;
    Form4* w = f.main();
    // Every click takes 50 pixels; only the click that would leave a side of zero or less does nothing.
    for (int click = 1; click <= 8; ++click)
        QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(19, 33));
    QVERIFY(w->HScroll1->isHidden() && w->VScroll1->isHidden());
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(19, 33));

    QVERIFY(pick(w, QStringLiteral("İNÖNÜ PARKI"))); // 105 x 80 at its own size
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(55, 30));
    QVERIFY(w->Image1->stretch());
    QTest::mouseClick(w->Command9, Qt::LeftButton); // 5 by -20: refused
    QCOMPARE(w->Image1->size(), QSize(55, 30));
    w->Image1->resize(51, 400);
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(1, 350));
    w->Image1->resize(50, 400);
    QTest::mouseClick(w->Command9, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(50, 400));

    w->Image1->resize(32740, 32740);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QCOMPARE(w->Image1->size(), QSize(32740, 32740)); // a bar's maximum cannot pass 32767

    // A zoom in that lowers a maximum below the value pulls the value and the picture back at once.
    w->Image1->resize(1000, 1000);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    w->HScroll1->setValue(1050);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    w->HScroll1->show();
    w->HScroll1->setValue(1000);
    QTest::mouseClick(w->Command8, Qt::LeftButton); // 155 x 130: no bar changes
    w->Image1->resize(600, 600);
    QTest::mouseClick(w->Command8, Qt::LeftButton); // 650: maximum 650 below the value 1000
    QCOMPARE(w->HScroll1->maximum(), 650);
    QCOMPARE(w->HScroll1->value(), 650);
    QCOMPARE(w->Image1->x(), -650);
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
    w->Text2->setText(sheet);
    const QString sql = w->sql;
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QVERIFY(!f.windows->form2Loaded());
    QCOMPARE(w->sql, sql);
}

void TestViewer::mosaicFill() {
    UiFixture f;
    Form4* w = f.main();
    w->move(37, 50);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QVERIFY(f.windows->form2Loaded());
    viewer::Form2* m = f.windows->form2();
    QVERIFY(m->isVisible());
    QCOMPARE(m->size(), QSize(579, 538));
    QCOMPARE(m->pos(), QPoint(37, 0));
    const QStringList expected{"0", "905", "906", "1004", "1005", "1006", "0", "1105", "0"};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(m->Image1[i]->tag(), expected[i]);
        QCOMPARE(m->Image1[i]->handle() != 0, expected[i] != "0");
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
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    viewer::Form2* m = f.windows->form2();
    QCOMPARE(m->Image1[3]->tag(), QStringLiteral("999"));
    QCOMPARE(m->Image1[5]->tag(), QStringLiteral("1001"));
    QVERIFY(pick(w, QStringLiteral("KENAR"))); // 1499: its right neighbour is the overview sheet
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QCOMPARE(m->Image1[5]->tag(), QStringLiteral("1500"));
    QCOMPARE(m->Image1[5]->picture().size(), QSize(70, 70));
    QCOMPARE(m->Image1[3]->tag(), QStringLiteral("0")); // cleared by the fill
    QTest::mouseClick(m->Image1[5], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
    QVERIFY(!w->Image1->stretch());
    QCOMPARE(w->Image1->size(), QSize(700, 700));
}

void TestViewer::mosaicRefillAndReopen() {
    UiFixture f;
    Form4* w = f.main();
    w->move(11, 20);
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    viewer::Form2* m = f.windows->form2();
    m->move(123, 45);
    QVERIFY(pick(w, QStringLiteral("İNÖNÜ PARKI")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QCOMPARE(f.windows->form2(), m);
    QCOMPARE(m->pos(), QPoint(123, 45));
    QCOMPARE(m->Image1[4]->tag(), QStringLiteral("905"));
    QCOMPARE(m->Image1[7]->tag(), QStringLiteral("1005"));
    m->close();
    flushDeletes();
    QVERIFY(!f.windows->form2Loaded());
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QCOMPARE(f.windows->form2()->pos(), QPoint(11, 0));
}

void TestViewer::tileClick() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton);
    QTest::mouseClick(w->Command8, Qt::LeftButton); // 455 x 430: the horizontal bar shows
    w->HScroll1->setValue(40);
    w->setWindowState(Qt::WindowMinimized);
    viewer::Form2* m = f.windows->form2();
    m->Image1[1]->setFocus();
    QTest::keyClick(m->Image1[1], Qt::Key_Space); // from the keyboard as well
    QCOMPARE(w->Text2->text(), QStringLiteral("905"));
    QVERIFY(!w->Image1->stretch());
    QCOMPARE(w->Image1->size(), smallAtlasSheetSize(905));
    QCOMPARE(w->Image1->x(), -40);
    QCOMPARE(w->HScroll1->value(), 40);
    QVERIFY(!w->HScroll1->isHidden());
    QCOMPARE(w->Text3->text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->Text4->text(), QStringLiteral("6"));
    QCOMPARE(listTexts(w), QStringList{"İNÖNÜ PARKI"});
    QCOMPARE(w->windowState() & Qt::WindowMinimized, Qt::WindowNoState);
    QCOMPARE(m->Image1[1]->tag(), QStringLiteral("905")); // the tiles stay
}

void TestViewer::tileClickEmpty() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    QTest::mouseClick(w->Command1[28], Qt::LeftButton);
    QTest::mouseClick(f.windows->form2()->Image1[0], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QCOMPARE(w->Image1->size(), smallAtlasSheetSize(1005));
    QCOMPARE(listTexts(w), (QStringList{"ATATÜRK CADDESİ", "ÇINAR SOKAK", "KARAKOL SOKAK"}));
}

void TestViewer::tileClickReloadsClosedMain() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    w->close();
    flushDeletes();
    QVERIFY(!f.windows->form4Loaded());
    QTest::mouseClick(f.windows->form2()->Image1[7], Qt::LeftButton);
    QVERIFY(f.windows->form4Loaded());
    w = f.windows->form4();
    QVERIFY(w->isVisible());
    QCOMPARE(w->Text2->text(), QStringLiteral("1105"));
    QCOMPARE(w->Text4->text(), QString());
    QCOMPARE(listTexts(w), QStringList{"KÖPRÜ MEYDANI"});
}

void TestViewer::tileClickWithoutDatabase() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->Command14, Qt::LeftButton);
    f.context.password = QStringLiteral("artık-başka-parola");
    QTest::mouseClick(f.windows->form2()->Image1[1], Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().icon, platform::MessageBoxes::Icon::Critical);
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QVERIFY(!w->Image1->stretch() && w->Image1->size() == smallAtlasSheetSize(1005));
}

QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
