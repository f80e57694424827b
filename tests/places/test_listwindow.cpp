// The place list as a window onto the name index, on the real main window: the same entries, count,
// selection and item data as the list read whole, under clicks, scrolling, keys, typing and edits; another
// desk's edit while the list is scrolled; the keyboard and a screen reader's walk over a large list.
#include "support/uifixture.h"

#include "citymap/citymap.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/namewindow.h"
#include "mapdb/statements.h"
#include "shell/form4.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <limits>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::shell::Form4;

namespace {

// The sheets of the small atlas, for the places written over it.
const std::int32_t smallAtlasSheets[] = {905, 906, 1004, 1005, 1006, 1105};

std::unique_ptr<mapdb::Database> openAtlas(const AtlasFixture& atlas) {
    return mapdb::Database::OpenDatabase(
        atlas.databasePath(), false, false,
        mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
}

// The small atlas with the sample city's first places on its sheets, the same for every seed.
void writePlaces(UiFixture& f, int count) {
    f.atlas.createSmallAtlas();
    const karvelo::citymap::City city(3);
    auto db = openAtlas(f.atlas);
    db->BeginTrans();
    const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    int i = 0;
    for (const auto& p : karvelo::citymap::samplePlaces(city, count))
        db->Execute({insert, insert, {p.konno + 100, p.konad, smallAtlasSheets[i++ % 6]}});
    db->CommitTrans();
}

// The main window on screen and active, as a user's is, with its list windowed from so many places.
Form4* openWindowed(UiFixture& f, std::int64_t from) {
    Form4* w = f.main();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowExposed(w) || !QTest::qWaitForWindowActive(w))
        return nullptr;
    w->placeList().setWindowedFrom(from);
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    return w;
}

// What a user sees of the list and the handlers read of it.
QString stateOf(Form4* w) {
    widgets::ListBox* list = w->placeList().List1;
    const int selected = list->ListIndex();
    QStringList shown;
    const int top = list->indexAt(QPoint(1, 1)).row();
    for (int row = std::max(top, 0); row < list->ListCount() && row < top + 25; ++row)
        shown << list->List(row) + u'@' + QString::number(list->ItemData(row));
    return QStringLiteral("%1 entries, label %2, rs %3, selected %4 [%5 %6], current %7, top %8: %9")
        .arg(list->ListCount())
        .arg(w->placeList().Label2->text())
        .arg(w->rs ? w->rs->RecordCount() : -1)
        .arg(selected)
        .arg(list->Text())
        .arg(selected < 0 ? 0 : list->ItemData(selected))
        .arg(list->currentIndex().row())
        .arg(top)
        .arg(shown.join(u','));
}

} // namespace

class TestListWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { mapdb::Database::setBusyTimeout(100); }
    void windowActsAsWholeList();
    void letterWithoutPlacesKeepsLabel();
    void anotherDeskWhileScrolled();
    void keyboardAndReaderOnLargeList();
    void broadSearchCountsOn();
    void pairOfCommonWordsCountsOn();
    void newListStartsAtTop_data();
    void newListStartsAtTop();
};

void TestListWindow::windowActsAsWholeList() {
    // The same atlas twice: one list read whole, one a window onto the index; the same random clicks,
    // scrolls, keys, letters typed and edits on both, and after each the two look and answer the same.
    UiFixture whole(false), windowed(false);
    writePlaces(whole, 3000);
    writePlaces(windowed, 3000);
    Form4* sides[] = {openWindowed(whole, std::numeric_limits<std::int64_t>::max()),
                      openWindowed(windowed, 0)};
    QVERIFY(sides[0] && sides[1]);
    // Every key a new text: the jump then never hangs on how fast the test runs (a text typed on is
    // tested below).
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(-1);
    QRandomGenerator random(2026121401);
    const Qt::Key keys[] = {Qt::Key_Home,     Qt::Key_End, Qt::Key_PageUp,
                            Qt::Key_PageDown, Qt::Key_Up,  Qt::Key_Down};
    QStringList extraNames;
    for (const auto& p : karvelo::citymap::samplePlaces(karvelo::citymap::City(3), 40))
        extraNames << p.konad;
    int added = 0;
    for (int step = 0; step < 300; ++step) {
        const int what = int(random.bounded(100));
        const int letter = int(random.bounded(30)); // the letters, "*" and "Yerler"
        const int rowRoll = int(random.bounded(30));
        const int scrollRoll = int(random.bounded(1000));
        const Qt::Key key = keys[random.bounded(6)];
        const QString typed =
            QString(QStringLiteral("ABCÇDEFGHIİKLMNOÖPRSŞTUÜVYZ").at(int(random.bounded(27))));
        const QString name = extraNames[int(random.bounded(extraNames.size()))] + QStringLiteral(" EK");
        // Broad searches (counted on as the list is idle), narrow ones, and one that finds nothing.
        const QString search =
            QStringList{QStringLiteral("A"),     QStringLiteral("KA"),  QStringLiteral("SOKAK"),
                        QStringLiteral("İ CAD"), QStringLiteral("ÇAM"), QStringLiteral("QXQ")}
                .at(int(random.bounded(6)));
        QString done;
        for (Form4* w : sides) {
            widgets::ListBox* list = w->placeList().List1;
            if (what < 15) {
                done = QStringLiteral("letter %1").arg(letter);
                QTest::mouseClick(w->placeList().Command1[letter], Qt::LeftButton);
            } else if (what < 35) {
                done = QStringLiteral("click row %1 of the screen").arg(rowRoll);
                const QModelIndex at = list->indexAt(QPoint(5, 2 + rowRoll * list->sizeHintForRow(0)));
                if (at.isValid())
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(at).center());
            } else if (what < 50) {
                done = QStringLiteral("scroll to %1/1000").arg(scrollRoll);
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() * scrollRoll / 1000);
            } else if (what < 75) {
                done = QStringLiteral("key %1").arg(int(key));
                QTest::keyClick(list, key);
            } else if (what < 90) {
                done = QStringLiteral("typed %1").arg(typed);
                typeText(list, typed);
            } else if (what < 92) {
                done = QStringLiteral("search %1").arg(search);
                w->placeList().Text6->setText(search);
                QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
            } else if (what < 95) {
                // This desk adds a place to the sheet on show, which then lists the sheet's places.
                done = QStringLiteral("add %1").arg(name);
                if (w->Text2->text().isEmpty())
                    continue;
                w->placeList().Text3->setText(name);
                QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
                ++added;
            } else {
                // Another desk deletes a place; this one lists every place again.
                done = QStringLiteral("another desk deletes");
                auto other = openAtlas(w == sides[0] ? whole.atlas : windowed.atlas);
                const QString remove = QStringLiteral("DELETE FROM konum WHERE konno = ?");
                other->Execute({remove, remove, {100 + letter * 7}});
                QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
            }
        }
        // A broad search counts on while the loop is idle: both sides get the same passes of it until done.
        do
            QCoreApplication::processEvents();
        while (sides[0]->placeList().List1->counting() || sides[1]->placeList().List1->counting());
        // The rows the last pass added are laid out in the next.
        QCoreApplication::processEvents();
        const QString a = stateOf(sides[0]), b = stateOf(sides[1]);
        if (a != b)
            QFAIL(qPrintable(QStringLiteral("step %1, %2:\n%3\n%4").arg(step).arg(done, a, b)));
        whole.messages.shown.clear();
        windowed.messages.shown.clear();
    }
    QApplication::setKeyboardInputInterval(interval);
    QVERIFY(added > 0);
}

void TestListWindow::letterWithoutPlacesKeepsLabel() {
    // A window of no place is no list: the label keeps the last list's count, as when rows are read.
    UiFixture f;
    Form4* w = openWindowed(f, 0);
    QVERIFY(w);
    QTest::mouseClick(w->placeList().Command1[12], Qt::LeftButton); // K
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("2 ADET KAYIT BULUNDU"));
    QTest::mouseClick(w->placeList().Command1[27], Qt::LeftButton); // Z
    QCOMPARE(w->placeList().List1->ListCount(), 0);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("2 ADET KAYIT BULUNDU"));
    QCOMPARE(w->rs->RecordCount(), 0L);
}

void TestListWindow::anotherDeskWhileScrolled() {
    UiFixture f(false);
    writePlaces(f, 3000);
    Form4* w = openWindowed(f, 0);
    QVERIFY(w);
    widgets::ListBox* list = w->placeList().List1;
    const int before = list->ListCount();
    // An entry picked in the middle of the list (one of its name alone), scrolled to.
    int middle = before / 2;
    while (list->List(middle) == list->List(middle - 1) || list->List(middle) == list->List(middle + 1))
        ++middle;
    list->setListIndex(middle);
    const QString picked = list->Text();
    const std::int32_t pickedSheet = list->ItemData(middle);
    const QString shownSheet = w->Text2->text();
    f.messages.shown.clear();

    // Another desk deletes the first place of the order and adds two at its end.
    auto other = openAtlas(f.atlas);
    const QString first = list->List(0);
    const QString remove = QStringLiteral("DELETE FROM konum WHERE konad = ?");
    const int removed = other->Execute({remove, remove, {first}});
    QVERIFY(removed >= 1);
    const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    other->Execute({insert, insert, {90001, QStringLiteral("ZÜMRÜT SOKAK EK"), 905}});
    other->Execute({insert, insert, {90002, QStringLiteral("ZÜMRÜT SOKAK EK 2"), 906}});

    // The list notices when it next reads rows (here: scrolled on to rows not read before), and counts again.
    list->scrollTo(list->model()->index(before * 3 / 4, 0));
    QTRY_COMPARE(list->ListCount(), before - removed + 2);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("%1 ADET KAYIT").arg(before - removed + 2));
    // The same entry stays selected, one place up, and the sheet on show was not shown again.
    QCOMPARE(list->Text(), picked);
    QCOMPARE(list->ItemData(list->ListIndex()), pickedSheet);
    QCOMPARE(list->ListIndex(), middle - removed);
    QCOMPARE(w->Text2->text(), shownSheet);
    QVERIFY(f.messages.shown.isEmpty());
    // The rows are those of the atlas as it is now, read whole.
    QStringList now;
    for (int row = 0; row < list->ListCount(); ++row)
        now << list->List(row);
    auto fresh = other->OpenRecordset(mapdb::statements::allPlaces());
    QStringList stored;
    for (int r = 0; r < fresh->rowCount(); ++r)
        stored << fresh->text(r, fresh->columnIndex(QStringLiteral("konad")));
    QCOMPARE(now, stored);
}

void TestListWindow::keyboardAndReaderOnLargeList() {
    UiFixture f(false);
    writePlaces(f, 30000);
    Form4* w = openWindowed(f, 0);
    QVERIFY(w);
    widgets::ListBox* list = w->placeList().List1;
    const int count = list->ListCount();
    auto db = openAtlas(f.atlas);
    auto all = db->OpenRecordset(mapdb::statements::allPlaces());
    const int name = all->columnIndex(QStringLiteral("konad"));
    QCOMPARE(count, all->rowCount());
    QVERIFY(count > 30000);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->ListIndex(), count - 1);
    QCOMPARE(list->Text(), all->text(count - 1, name));
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->ListIndex(), 0);
    QTest::keyClick(list, Qt::Key_PageDown);
    const int page = list->ListIndex();
    QVERIFY(page > 5);
    QTest::keyClick(list, Qt::Key_PageDown);
    QCOMPARE(list->ListIndex(), 2 * page);
    QCOMPARE(list->Text(), all->text(2 * page, name));

    // Typing jumps to the first entry that begins with the text typed, letter by letter.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(std::numeric_limits<int>::max());
    typeText(list, QStringLiteral("ŞE"));
    QApplication::setKeyboardInputInterval(interval);
    int expected = 0;
    while (expected < count && !all->text(expected, name).startsWith(QStringLiteral("ŞE")))
        ++expected;
    QVERIFY(expected < count);
    QCOMPARE(list->ListIndex(), expected);
    QVERIFY(list->visualRect(list->currentIndex()).intersects(list->viewport()->rect()));

    // A screen reader walks the list: every row it asks for is there, named as the list shows it, and a
    // name that stands beside the same name with its sheet after it (also across the pages read).
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
    QVERIFY(reader && reader->tableInterface());
    QCOMPARE(reader->tableInterface()->rowCount(), count);
    const int sheet = all->columnIndex(QStringLiteral("konres"));
    const auto spoken = [&](int row) {
        const QString own = all->text(row, name);
        const bool twin = (row > 0 && all->text(row - 1, name) == own) ||
                          (row + 1 < count && all->text(row + 1, name) == own);
        return twin ? own + QStringLiteral(", PAFTA ") + all->text(row, sheet) : own;
    };
    QRandomGenerator random(7);
    int twins = 0;
    for (int i = 0; i < 200; ++i) {
        const int row = i < 2 ? (i == 0 ? 0 : count - 1) : int(random.bounded(count));
        QAccessibleInterface* cell = reader->tableInterface()->cellAt(row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), spoken(row));
        twins += spoken(row) != all->text(row, name);
    }
    QVERIFY(twins > 0);
    QCOMPARE(reader->tableInterface()->selectedCellCount(), 1);
    QCOMPARE(reader->tableInterface()->selectedCells().first()->text(QAccessible::Name),
             spoken(list->ListIndex()));
}

void TestListWindow::pairOfCommonWordsCountsOn() {
    // Two words most names hold that together no name does: the click returns with the window still
    // counting (here after its first rung), the label counts on, and once the count ends with nothing the
    // forgiving search looks again, as after a search read whole.
    UiFixture f(false);
    writePlaces(f, 30000);
    {
        auto db = openAtlas(f.atlas);
        const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
        db->Execute({insert, insert, {99999, QStringLiteral("ATATÜRK SOKAĞI"), 1005}});
    }
    Form4* w = openWindowed(f, 0);
    QVERIFY(w);
    mapdb::NameWindow::setOpeningMs(0);
    widgets::ListBox* list = w->placeList().List1;
    w->placeList().Text6->setText(QStringLiteral("SOKAĞI ATATURK"));
    w->placeList().Command5->click();
    mapdb::NameWindow::setOpeningMs(50);
    QVERIFY(list->counting());
    QCOMPARE(list->ListCount(), 0);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("0 ADET KAYIT BULUNDU"));
    QSignalSpy ended(list, &widgets::ListBox::countingEnded);
    QVERIFY(ended.wait(60000));
    QVERIFY(!list->counting());
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1 BENZER KAYIT"));
    QCOMPARE(listTexts(w), QStringList{QStringLiteral("ATATÜRK SOKAĞI")});
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1 BENZER KAYIT"));
    // A new search meanwhile drops the wait: the forgiving search of the old text never comes.
    mapdb::NameWindow::setOpeningMs(0);
    w->placeList().Command5->click();
    mapdb::NameWindow::setOpeningMs(50);
    QVERIFY(list->counting());
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(list->ListCount() > 30000);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("%1 ADET KAYIT").arg(list->ListCount()));
}

void TestListWindow::broadSearchCountsOn() {
    // A search most names answer: its first page is on screen as the click returns, and the rest is counted
    // while the window is idle; the entry picked meanwhile stays picked, and the end is the whole answer.
    UiFixture f(false);
    writePlaces(f, 30000);
    Form4* w = openWindowed(f, 0);
    QVERIFY(w);
    widgets::ListBox* list = w->placeList().List1;
    auto db = openAtlas(f.atlas);
    const mapdb::Statement search = mapdb::statements::search(QStringLiteral("A"), QString());
    auto whole = db->OpenRecordset(search);
    const int name = whole->columnIndex(QStringLiteral("konad"));
    const int sheet = whole->columnIndex(QStringLiteral("konres"));
    QVERIFY(whole->rowCount() > 10000);

    w->placeList().Text6->setText(QStringLiteral("A"));
    w->placeList().Command5->click();
    QVERIFY(list->counting());
    const int first = list->ListCount();
    QVERIFY2(first >= 256 && first < whole->rowCount(), qPrintable(QString::number(first)));
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("%1 ADET KAYIT BULUNDU").arg(first));
    list->setListIndex(100);
    QCOMPARE(list->Text(), whole->text(100, name));
    const QString shownSheet = w->Text2->text();
    QCOMPARE(shownSheet, QString::number(whole->integer(100, sheet)));

    // Another desk adds a place the search finds, at the end of the order, while the count goes on.
    auto other = openAtlas(f.atlas);
    const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    other->Execute({insert, insert, {90001, QStringLiteral("ZÜMRÜTABAT SOKAK"), 905}});
    int grown = 0;
    while (list->counting()) {
        const int before = list->ListCount();
        QCoreApplication::processEvents();
        grown += list->ListCount() > before ? 1 : 0;
        // Scrolled to the end as it grows: the rows there are read as they come.
        list->scrollToBottom();
    }
    QVERIFY(grown > 0);
    whole = db->OpenRecordset(search);
    QCOMPARE(list->ListCount(), whole->rowCount());
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("%1 ADET KAYIT BULUNDU").arg(whole->rowCount()));
    QStringList shown, stored;
    for (int row = 0; row < list->ListCount(); ++row) {
        shown << list->List(row) + u'@' + QString::number(list->ItemData(row));
        stored << whole->text(row, name) + u'@' + QString::number(whole->integer(row, sheet));
    }
    QCOMPARE(shown, stored);
    QVERIFY(shown.contains(QStringLiteral("ZÜMRÜTABAT SOKAK@905")));
    // The entry picked before stays picked, and the sheet on show was not shown again.
    QCOMPARE(list->Text(), whole->text(list->ListIndex(), name));
    QCOMPARE(w->Text2->text(), shownSheet);
    QVERIFY(f.messages.shown.isEmpty());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
    QVERIFY(reader && reader->tableInterface());
    QCOMPARE(reader->tableInterface()->rowCount(), whole->rowCount());

    // A short search that finds nothing is counted to its end before the click returns: the forgiving
    // search then looks again at once, as for a list read whole.
    w->placeList().Text6->setText(QStringLiteral("QX"));
    w->placeList().Command5->click();
    QVERIFY(!list->counting());
    QCOMPARE(list->ListCount(), 0);
}

void TestListWindow::newListStartsAtTop_data() {
    QTest::addColumn<std::int64_t>("windowedFrom");
    QTest::newRow("read whole") << std::numeric_limits<std::int64_t>::max();
    QTest::newRow("window") << std::int64_t(0);
}

void TestListWindow::newListStartsAtTop() {
    // Scrolled far down every place, then a letter, "*" again or a search: each new list shows its first
    // entries, whatever the last one showed.
    QFETCH(std::int64_t, windowedFrom);
    UiFixture f(false);
    writePlaces(f, 3000);
    Form4* w = openWindowed(f, windowedFrom);
    QVERIFY(w);
    widgets::ListBox* list = w->placeList().List1;
    const auto scrolledDown = [&] {
        QCoreApplication::processEvents();
        list->scrollTo(list->model()->index(list->ListCount() * 2 / 3, 0), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        return list->indexAt(QPoint(1, 1)).row() > 100;
    };
    const auto atTop = [&] {
        while (list->counting())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return list->indexAt(QPoint(1, 1)).row() == 0;
    };
    QVERIFY(scrolledDown());
    QTest::mouseClick(w->placeList().Command1[0], Qt::LeftButton); // A
    QVERIFY(atTop());
    QVERIFY(scrolledDown());
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton); // *
    QVERIFY(atTop());
    QVERIFY(scrolledDown());
    w->placeList().Text6->setText(QStringLiteral("A"));
    QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
    QVERIFY(atTop());
}

QTEST_MAIN(TestListWindow)
#include "test_listwindow.moc"
