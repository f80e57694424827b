// The neighbour arithmetic of sheet numbers, for the arrows and the mosaic.
#include "core/viewer/sheetnumber.h"

#include <QTest>

using namespace karvelo::viewer;

class TestSheetNumber : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void neighbours_data();
    void neighbours();
    void mosaic_data();
    void mosaic();
};

// Left and right differ from the sheet by 1. Up and down fit a step of 1 in the part before the
// last two characters, which are then put back: 1005 is 10 and 05, so up is 9 and 05, or 905.
void TestSheetNumber::neighbours_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<qint64>("right");
    QTest::addColumn<qint64>("down");
    QTest::newRow("1005") << "1005" << qint64(905) << qint64(1004) << qint64(1006) << qint64(1105);
    QTest::newRow("905") << "905" << qint64(805) << qint64(904) << qint64(906) << qint64(1005);
    QTest::newRow("105: row 0 joins to 005")
        << "105" << qint64(5) << qint64(104) << qint64(106) << qint64(205);
    QTest::newRow("1000 runs into the row before")
        << "1000" << qint64(900) << qint64(999) << qint64(1001) << qint64(1100);
    QTest::newRow("999") << "999" << qint64(899) << qint64(998) << qint64(1000) << qint64(1099);
    QTest::newRow("overview") << "1500" << qint64(1400) << qint64(1499) << qint64(1501) << qint64(1600);
    // With no characters before the last two, the step stands alone or in front of the rest: an
    // empty text gives -1 and 1, and "5" gives -15 and 15.
    QTest::newRow("empty") << "" << qint64(-1) << qint64(-1) << qint64(1) << qint64(1);
    QTest::newRow("one character") << "5" << qint64(-15) << qint64(4) << qint64(6) << qint64(15);
}

void TestSheetNumber::neighbours() {
    QFETCH(QString, sheet);
    QFETCH(qint64, up);
    QFETCH(qint64, left);
    QFETCH(qint64, right);
    QFETCH(qint64, down);
    QCOMPARE(neighbour(sheet, Direction::Up), up);
    QCOMPARE(neighbour(sheet, Direction::Left), left);
    QCOMPARE(neighbour(sheet, Direction::Right), right);
    QCOMPARE(neighbour(sheet, Direction::Down), down);
}

void TestSheetNumber::mosaic_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QList<qint64>>("numbers");
    // The nine numbers go row by row from the upper left, so the sheet itself is at index 4, the
    // same order as the tiles of the mosaic window.
    QTest::newRow("1005") << "1005" << QList<qint64>{904, 905, 906, 1004, 1005, 1006, 1104, 1105, 1106};
    QTest::newRow("105") << "105" << QList<qint64>{4, 5, 6, 104, 105, 106, 204, 205, 206};
    QTest::newRow("column 00") << "1000" << QList<qint64>{899, 900, 901, 999, 1000, 1001, 1099, 1100, 1101};
    QTest::newRow("column 99") << "999" << QList<qint64>{898, 899, 900, 998, 999, 1000, 1098, 1099, 1100};
    QTest::newRow("1499") << "1499" << QList<qint64>{1398, 1399, 1400, 1498, 1499, 1500, 1598, 1599, 1600};
}

void TestSheetNumber::mosaic() {
    QFETCH(QString, sheet);
    QFETCH(QList<qint64>, numbers);
    const auto got = mosaicNumbers(sheet);
    // Copied into a QList so that the types match; the comparison then covers the order as well as
    // the numbers.
    QCOMPARE(QList<qint64>(got.begin(), got.end()), numbers);
}

// Plain arithmetic on texts needs no application object.
QTEST_APPLESS_MAIN(TestSheetNumber)
#include "test_sheetnumber.moc"
