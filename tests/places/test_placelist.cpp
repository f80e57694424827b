// The place list on the real main window: the fills, the search, the typing filter, and adding,
// renaming and deleting places, read back from the encrypted database afterwards.
#include "support/uifixture.h"

#include "mapdb/database.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/statements.h"
#include "shell/form4.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::platform::MessageBoxes;
using karvelo::shell::Form4;

namespace {

// The bytes the program's heap holds at the moment.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer malloc is replaced by the sanitizer's own allocator, so glibc's
    // figures would not follow what the test allocates; the runtime's count does.
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc keeps blocks mapped on their own apart from those in its arenas: uordblks counts the
    // bytes in use in the arenas, hblkhd the mapped ones. A text block of many megabytes may be
    // mapped, so without the second figure listBoxAtAMillion could miss it.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The boxes of an add that went through: the question, then the word that it was added.
QStringList addedBoxes(const QString& name) {
    // Tests compare this list with all the texts shown, so it also checks the order and that no
    // third box came. It is the question for a name that is not the picked entry's; addAfterPick
    // has the other wording.
    return {name + QStringLiteral(
                       ", İsimli Kayıdı\r\nYandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?"),
            QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ.")};
}

// Looks a button up by its caption, so tests don't depend on where a letter stands among the 30.
// Callers use the result as an index into Command1 at once, so the caption must exist: -1 is no
// button. The last two buttons, 28 for all places and 29 for the sheet's places, are used by
// number.
int letterIndex(const QString& letter) {
    for (int i = 0; i < 30; ++i) {
        if (places::PlaceList::letterCaption(i) == letter)
            return i;
    }
    return -1;
}

// Keeps the order and the repeats of the places read, so callers can compare whole lists, count a
// name or rely on a position.
QStringList namesOf(const QList<Place>& places) {
    QStringList out;
    for (const Place& p : places)
        out << p.konad;
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared and repeats a test for each row its _data
// slot adds. The tests on the main window make their own UiFixture, so edits to one atlas never
// reach the next test and a single test can be run alone.
class TestPlaceList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test. Some tests hold the file locked for writing from a second
    // connection; a short wait for the lock lets the program give up quickly there instead of
    // slowing the run.
    void initTestCase() { mapdb::Database::setBusyTimeout(100); }
    void letterFilter_data();
    void letterFilter();
    void letterWithoutPlacesKeepsLabel();
    void allPlaces();
    void oddRowsListed();
    void searchIndexBuiltOnOpening();
    void searchWhileAnotherWrites();
    void placesOnSheet();
    void search_data();
    void search();
    void circumflexAndTypography();
    void forgivingSearch_data();
    void forgivingSearch();
    void forgivenEntryShowsItsSheet();
    void duplicatesToldApart_data();
    void duplicatesToldApart();
    void searchKeys_data();
    void searchKeys();
    void typingFilter_data();
    void typingFilter();
    void pastedTextStays();
    void addGuards_data();
    void addGuards();
    void addAfterPick();
    void pickStaysUntilAnotherEntry();
    void addTypedName();
    void addNumbersAfterHighest();
    void addToEmptyTable();
    void addRefusedWhileAnotherWrites();
    void addNumbersIn64Bits_data();
    void addNumbersIn64Bits();
    void addWithoutNextNumber();
    void changeRepeatedNumber_data();
    void changeRepeatedNumber();
    void nameLengthCheckedByProgram_data();
    void nameLengthCheckedByProgram();
    void readOnlyDatabase_data();
    void readOnlyDatabase();
    void millionPlaces();
    void listBoxAtAMillion();
    void renameAfterPick();
    void renameAfterRefillNamesStoredPlace();
    void renameOfVanishedPlaceAsksNothing();
    void renameTooLong();
    void nameRuleAtTheDesk_data();
    void nameRuleAtTheDesk();
    void deleteAfterPick();
    void noChangesNothing();
};

void TestPlaceList::letterFilter_data() {
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("K") << "K" << QStringList{"KARAKOL SOKAK", "KÖPRÜ MEYDANI"};
    QTest::newRow("I") << "I" << QStringList{"IŞIK SOKAK"};
    QTest::newRow("İ") << "İ" << QStringList{"İNÖNÜ PARKI"};
    QTest::newRow("Ç") << "Ç" << QStringList{"ÇINAR SOKAK"};
    QTest::newRow("Ş") << "Ş" << QStringList{"ŞEHİT ALİ CADDESİ"};
}

// One click on a letter must leave five things in step: the entries, the label, the sql text, the
// recordset's count and an empty selection.
void TestPlaceList::letterFilter() {
    QFETCH(QString, letter);
    QFETCH(QStringList, names);
    UiFixture f;
    Form4* w = f.main();
    const int index = letterIndex(letter);
    QTest::mouseClick(w->placeList().Command1[index], Qt::LeftButton);
    QCOMPARE(listTexts(w), names);
    // The count is taken from the expected names, so K with its two names asks for "2 ADET KAYIT
    // BULUNDU".
    QCOMPARE(w->placeList().Label2->text(),
             QString::number(names.size()) + QStringLiteral(" ADET KAYIT BULUNDU"));
    // The letter fill writes the letter into the text itself with a star as the wildcard: for K,
    // LIKE 'K*'. The search fill leaves question marks instead, as forgivingSearch checks.
    QCOMPARE(w->sql, QStringLiteral("SELECT * FROM konum WHERE konad LIKE '") + letter +
                         QStringLiteral("*' order by konad"));
    QCOMPARE(w->rs->RecordCount(), long(names.size()));
    // A fill selects nothing, so no sheet is shown and no place is taken for picked until the user
    // chooses an entry.
    QCOMPARE(w->placeList().List1->ListIndex(), -1);
    QCOMPARE(w->placeList().List1->Text(), QString());
}

// A letter that finds nothing empties the list and the recordset but does not touch the label: K
// leaves 2 there and Z keeps it. The sheet's list differs and writes 0, see placesOnSheet.
void TestPlaceList::letterWithoutPlacesKeepsLabel() {
    UiFixture f;
    Form4* w = f.main();
    QTest::mouseClick(w->placeList().Command1[letterIndex("K")], Qt::LeftButton);
    QTest::mouseClick(w->placeList().Command1[letterIndex("Z")], Qt::LeftButton);
    QCOMPARE(w->placeList().List1->ListCount(), 0);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("2 ADET KAYIT BULUNDU"));
    QCOMPARE(w->rs->RecordCount(), 0L);
}

void TestPlaceList::allPlaces() {
    UiFixture f;
    Form4* w = f.main();
    // Narrowed to K first, so the eight entries below must come from the click on "*" and not from
    // the fill made as the window opened.
    QTest::mouseClick(w->placeList().Command1[letterIndex("K")], Qt::LeftButton);
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QCOMPARE(w->placeList().List1->ListCount(), 8);
    // The count of all places has no BULUNDU after it; that word marks a letter, a sheet or a
    // search.
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("8 ADET KAYIT"));
    QCOMPARE(w->sql, QStringLiteral("SELECT * FROM konum order by konad"));

    // On an empty table "*" finds nothing and leaves the label.
    UiFixture empty(false);
    // An atlas with neither places nor sheets. The label below has no number at all, since neither
    // the fill on opening nor the click had a row to count.
    empty.atlas.create({}, {});
    Form4* e = empty.main();
    QTest::mouseClick(e->placeList().Command1[28], Qt::LeftButton);
    QCOMPARE(e->placeList().Label2->text(), QStringLiteral("KAYIT"));
    QCOMPARE(e->rs->RecordCount(), 0L);
}

void TestPlaceList::oddRowsListed() {
    // A name without a value, and sheet numbers beyond 32 bits or with a fraction, as old data may hold:
    // the list takes them row by row, converted as a single entry is.
    UiFixture f(false);
    // Two ordinary places around which the odd ones must sort; they also show that one odd row
    // does not stop the rest from being listed.
    f.atlas.create({{1, QStringLiteral("BAĞLAR SOKAK"), 905}, {2, QStringLiteral("AKASYA SOKAK"), 1005}}, {});
    {
        // Written through a connection of its own, closed at the end of the block, before the
        // window opens the file. The rows are bound as values, so the missing name is stored as
        // NULL.
        auto db = mapdb::Database::OpenDatabase(
            f.atlas.databasePath(), false, false,
            mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
        const QString q = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
        db->Execute({q, q, {3, QVariant(), 906}});
        // 0x100000000 is 4294967296, so the stored sheet number is 4294968400. Its low 32 bits are
        // 1104, which is what ItemData gives back for this entry below.
        db->Execute({q, q, {4, QStringLiteral("ÇAMLIK SOKAK"), qlonglong(0x100000000LL + 1104)}});
    }
    Form4* w = f.main();
    // The place without a name sorts first and shows as an empty text. The list is the one filled
    // on opening; no button is pressed.
    QCOMPARE(listTexts(w), (QStringList{"", "AKASYA SOKAK", "BAĞLAR SOKAK", "ÇAMLIK SOKAK"}));
    QCOMPARE(w->placeList().List1->ItemData(0), 906);
    QCOMPARE(w->placeList().List1->ItemData(3), 1104);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("4 ADET KAYIT"));
}

void TestPlaceList::searchIndexBuiltOnOpening() {
    // The small atlas is written without a search index, as an old or converted file is.
    UiFixture f;
    {
        // The block closes this connection before the window opens. Its check is the starting
        // point of the test: opening the database by itself builds no index, so the index found
        // below was built by the window.
        auto db = mapdb::Database::OpenDatabase(
            f.atlas.databasePath(), false, false,
            mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
        QVERIFY(!db->searchIndexReady());
    }
    Form4* w = f.main();
    QVERIFY(w->db->searchIndexReady());
    // The counter belongs to the class and runs on through the whole program, so the test compares
    // the difference and not the value.
    const int before = mapdb::Database::narrowedSearches();
    // The two terms stand the other way round than in ÇINAR SOKAK, so the index must help with
    // parts of a name in either order.
    w->placeList().Text6->setText(QStringLiteral("SOKAK ÇIN"));
    QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
    QCOMPARE(listTexts(w), QStringList{"ÇINAR SOKAK"});
    // The result alone would be the same from a scan of the table; one more narrowed search shows
    // that the index was really used.
    QCOMPARE(mapdb::Database::narrowedSearches(), before + 1);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPlaceList::searchWhileAnotherWrites() {
    // Another program holds the file for writing while the window opens: the index is not waited for,
    // the search scans, and the next opening builds it.
    UiFixture f;
    // Opened before the window and kept open through the search, so the lock covers both the
    // attempt to build the index and the search itself.
    auto other = mapdb::Database::OpenDatabase(
        f.atlas.databasePath(), false, false,
        mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
    other->BeginTrans();
    Form4* w = f.main();
    QVERIFY(w);
    // The window must open without the index and without a box; the search that follows gives the
    // same answer as with it.
    QVERIFY(!w->db->searchIndexReady());
    w->placeList().Text6->setText(QStringLiteral("SOKAK ÇIN"));
    QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
    QCOMPARE(listTexts(w), QStringList{"ÇINAR SOKAK"});
    QVERIFY(f.messages.shown.isEmpty());
    // The order matters: the lock is let go first, then the window is closed and opened again. The
    // index is built on opening and needs to write to the file.
    other->Rollback();
    w->close();
    flushDeletes();
    QVERIFY(f.main()->db->searchIndexReady());
}

// Button 29 lists the places on the sheet whose number stands in Text2. Three cases: a sheet with
// a place, one without, and no number at all.
void TestPlaceList::placesOnSheet() {
    UiFixture f;
    Form4* w = f.main();
    // Kept to show that this fill leaves the window's recordset alone: it changes sql and the
    // list, while rs stays the same object.
    const mapdb::Recordset* before = w->rs.get();
    QTest::mouseClick(w->placeList().Command1[29], Qt::LeftButton);
    QCOMPARE(listTexts(w), QStringList{"ŞEHİT ALİ CADDESİ"});
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1 ADET KAYIT BULUNDU"));
    // 1500 is the sheet on show as the window opens, read from Text2. The blanks in the text are
    // part of what is compared.
    QCOMPARE(w->sql, QStringLiteral("SELECT * FROM konum WHERE konres= 1500 order by konad "));
    QCOMPARE(w->rs.get(), before);

    w->Text2->setText(QStringLiteral("906")); // a sheet without places
    QTest::mouseClick(w->placeList().Command1[29], Qt::LeftButton);
    QCOMPARE(w->placeList().List1->ListCount(), 0);
    // Unlike a letter without places, a sheet without places does write its count, 0.
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("0 ADET KAYIT BULUNDU"));

    // Without a sheet number the button does nothing: the eight entries, the label and the sql of
    // the "*" fill before it must all stay.
    w->Text2->clear();
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    const QString sql = w->sql;
    QTest::mouseClick(w->placeList().Command1[29], Qt::LeftButton);
    QCOMPARE(w->placeList().List1->ListCount(), 8);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("8 ADET KAYIT"));
    QCOMPARE(w->sql, sql);
}

// The text is taken as two terms, parted at the first blank, and a name must hold both. So "A ALİ
// CAD" looks for A and for "ALİ CAD", while "SOK ÇIN" finds ÇINAR SOKAK though its parts stand the
// other way round.
void TestPlaceList::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one word") << "SOKAK" << QStringList{"ÇINAR SOKAK", "IŞIK SOKAK", "KARAKOL SOKAK"};
    QTest::newRow("leading space") << " SOKAK" << QStringList{"ÇINAR SOKAK", "IŞIK SOKAK", "KARAKOL SOKAK"};
    QTest::newRow("two words either order") << "SOK ÇIN" << QStringList{"ÇINAR SOKAK"};
    QTest::newRow("second term keeps its space") << "A ALİ CAD" << QStringList{"ŞEHİT ALİ CADDESİ"};
    QTest::newRow("quote") << "O'N" << QStringList{"O'NUN SOKAĞI"};
    // Were the star a wildcard here, S*K would find the three names with SOKAK; finding nothing
    // shows it is compared as it stands.
    QTest::newRow("pattern characters are literal") << "S*K" << QStringList{};
    QTest::newRow("nothing found") << "YOKYOK" << QStringList{};
    QTest::newRow("spaces only") << "  "
                                 << QStringList{"ATATÜRK CADDESİ", "ÇINAR SOKAK",      "IŞIK SOKAK",
                                                "İNÖNÜ PARKI",     "KARAKOL SOKAK",    "KÖPRÜ MEYDANI",
                                                "O'NUN SOKAĞI",    "ŞEHİT ALİ CADDESİ"};
}

void TestPlaceList::search() {
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    UiFixture f;
    Form4* w = f.main();
    // A search fills the list without replacing the window's recordset, so the pointer must be the
    // same afterwards.
    const mapdb::Recordset* before = w->rs.get();
    w->placeList().Text6->setText(text);
    QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
    QCOMPARE(listTexts(w), names);
    // A search that finds nothing writes 0 here, unlike a letter, which keeps the last count.
    QCOMPARE(w->placeList().Label2->text(),
             QString::number(names.size()) + QStringLiteral(" ADET KAYIT BULUNDU"));
    // The typed text stays in its box, so the user can correct it and search again.
    QCOMPARE(w->placeList().Text6->text(), text);
    QCOMPARE(w->rs.get(), before);
    QCOMPARE(w->placeList().List1->ListIndex(), -1);
}

// A name is listed under the letter it sorts under, and found by a search as it is written plainly
// or with its marks: Â, Î and Û with A, İ and U, É with E, ’ with ', the no-break space with a blank.
void TestPlaceList::circumflexAndTypography() {
    UiFixture f(false);
    f.atlas.create({{1, QStringLiteral("ZEYTİN SOKAK"), 1500},
                    {2, QStringLiteral("ÂŞIK VEYSEL SOKAK"), 1500},
                    {3, QStringLiteral("HÂKİM SOKAK"), 1500},
                    {4, QStringLiteral("HAKİM ÇIKMAZI"), 1500},
                    {5, QStringLiteral("ÎMAN SOKAK"), 1500},
                    {6, QStringLiteral("CAFÉ SOKAK"), 1500},
                    {7, QStringLiteral("O’NUN SOKAĞI"), 1500},
                    {8, QStringLiteral("ATA\u00A0SOKAK"), 1500},
                    {9, QStringLiteral("ÇAM SOKAK"), 1500},
                    {10, QStringLiteral("AKASYA SOKAK"), 1500}},
                   {{1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    Form4* w = f.main();
    // Names sort as if the circumflex were not there: AKASYA, ÂŞIK, ATA go by their second letters
    // K, Ş, T. Ç is a letter of its own and comes after all of C.
    QCOMPARE(listTexts(w),
             (QStringList{"AKASYA SOKAK", "ÂŞIK VEYSEL SOKAK", "ATA\u00A0SOKAK", "CAFÉ SOKAK", "ÇAM SOKAK",
                          "HAKİM ÇIKMAZI", "HÂKİM SOKAK", "ÎMAN SOKAK", "O’NUN SOKAĞI", "ZEYTİN SOKAK"}));
    // Clicks the letter's button and returns what the list then holds.
    const auto letter = [&](const QString& l) {
        QTest::mouseClick(w->placeList().Command1[letterIndex(l)], Qt::LeftButton);
        return listTexts(w);
    };
    QCOMPARE(letter("A"), (QStringList{"AKASYA SOKAK", "ÂŞIK VEYSEL SOKAK", "ATA\u00A0SOKAK"}));
    QCOMPARE(letter("İ"), QStringList{"ÎMAN SOKAK"});
    QCOMPARE(letter("C"), QStringList{"CAFÉ SOKAK"});
    QCOMPARE(letter("Ç"), QStringList{"ÇAM SOKAK"});
    QCOMPARE(letter("H"), (QStringList{"HAKİM ÇIKMAZI", "HÂKİM SOKAK"}));
    QCOMPARE(letter("I"), QStringList{});

    // The box is cleared first because typing adds to what is there. The text goes in key by key,
    // so the box turns it into Turkish capitals before the search, as at the desk.
    const auto search = [&](const QString& typed) {
        w->placeList().Text6->clear();
        typeText(w->placeList().Text6, typed);
        QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
        return listTexts(w);
    };
    // The plain and the marked spelling must find the same two names, so the mark is left out on
    // both sides of the comparison, not just in the stored name.
    QCOMPARE(search(QStringLiteral("hakim")), (QStringList{"HAKİM ÇIKMAZI", "HÂKİM SOKAK"}));
    QCOMPARE(search(QStringLiteral("hâkim")), (QStringList{"HAKİM ÇIKMAZI", "HÂKİM SOKAK"}));
    QCOMPARE(search(QStringLiteral("cafe")), QStringList{"CAFÉ SOKAK"});
    QCOMPARE(search(QStringLiteral("o'nun")), QStringList{"O’NUN SOKAĞI"});
    QCOMPARE(search(QStringLiteral("a ata sokak")),
             QStringList{"ATA\u00A0SOKAK"}); // a blank in the second term
    // C and Ç stay apart in the search as typed: it finds nothing, and ÇAM comes only as a suggestion.
    QCOMPARE(search(QStringLiteral("cam")), QStringList{"ÇAM SOKAK"});
    // BENZER in the label is what tells a suggestion from a name found as typed; the list alone
    // looks the same.
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1 BENZER KAYIT"));
}

namespace {

// An atlas where people type names without their Turkish letters or with a slip.
void createForgivingAtlas(UiFixture& f) {
    // The names are chosen to lie close together, such as GÜL, AGÜL and GÜLHANE or CADDESİ and
    // CADESİ, so that the rows below can test order and slips as well as finding.
    QList<Place> places;
    int number = 1;
    for (const char* name : {"ATATÜRK BULVARI",
                             "KADIKÖY İSKELESİ",
                             "ŞİŞLİ CAMİİ",
                             "ÇINAR SOKAK",
                             "GÜL SOKAK",
                             "GÜLHANE PARKI",
                             "İSTİKLAL CADDESİ",
                             "İSTİKLAL CADESİ SOKAĞI",
                             "IŞIK SOKAK",
                             "YILDIZ*SİTESİ",
                             "[KÖŞE] BÜFE",
                             "NO#5 APT",
                             "SORU? SOKAK",
                             "KARAKOL SOKAK",
                             "ATATÜRK CADDESİ",
                             "F.SULTAN MEHMET SOKAK",
                             "21. SOKAK",
                             "1. SOKAK",
                             "15 TEMMUZ ŞEHİTLER KÖPRÜSÜ",
                             "CUMHURİYET MAHALLESİ",
                             "TAKSİM MEYDANI",
                             "GÜL ÇIKMAZI",
                             "AGÜL SOKAK"}) {
        // Odd places go to sheet 1005, even ones to 1006. KADIKÖY İSKELESİ is the second and so on
        // 1006, which forgivenEntryShowsItsSheet relies on: a new name belongs at the end of the
        // list.
        const int n = number++;
        places.append({n, QString::fromUtf8(name), n % 2 ? 1005 : 1006});
    }
    f.atlas.create(places, {{1005, jpegBytes({20, 20}), jpegBytes({2, 2})},
                            {1006, jpegBytes({30, 20}), jpegBytes({2, 2})}});
}

} // namespace

// In each row that expects suggestions the search as typed must find nothing, or the label would
// count names found and not similar ones.
void TestPlaceList::forgivingSearch_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("label");
    // When the forgiving search finds nothing either, the label is the ordinary one for an empty
    // search, without BENZER.
    const QString none = QStringLiteral("0 ADET KAYIT BULUNDU");
    QTest::newRow("ataturk") << "ataturk" << QStringList{"ATATÜRK BULVARI", "ATATÜRK CADDESİ"}
                             << "2 BENZER KAYIT";
    QTest::newRow("kadikoy") << "kadikoy" << QStringList{"KADIKÖY İSKELESİ"} << "1 BENZER KAYIT";
    QTest::newRow("sisli") << "sisli" << QStringList{"ŞİŞLİ CAMİİ"} << "1 BENZER KAYIT";
    QTest::newRow("cinar") << "cinar" << QStringList{"ÇINAR SOKAK"} << "1 BENZER KAYIT";
    // Whole words first, then in the list's order.
    QTest::newRow("gul") << "gul" << QStringList{"GÜL ÇIKMAZI", "GÜL SOKAK", "AGÜL SOKAK", "GÜLHANE PARKI"}
                         << "4 BENZER KAYIT";
    // The box turns a typed i into İ, so the search gets İSİK. Both the dots and the missing
    // cedilla have to be forgiven to reach IŞIK.
    QTest::newRow("i typed for I") << "isik" << QStringList{"IŞIK SOKAK"} << "1 BENZER KAYIT";
    QTest::newRow("ı typed for İ") << "ıstıklal cad"
                                   << QStringList{"İSTİKLAL CADDESİ", "İSTİKLAL CADESİ SOKAĞI"}
                                   << "2 BENZER KAYIT";
    // İSKELSİ lacks the second E of İSKELESİ, which is one slip in a long word.
    QTest::newRow("a letter left out")
        << "kadikoy iskelsi" << QStringList{"KADIKÖY İSKELESİ"} << "1 BENZER KAYIT";
    // In BULVRAİ the A and the R of BULVARI have changed places; that counts as one slip, and the
    // dot on the last letter is forgiven besides.
    QTest::newRow("neighbours swapped")
        << "ataturk bulvrai" << QStringList{"ATATÜRK BULVARI"} << "1 BENZER KAYIT";
    // İSTKLAL and CADESİ each take a slip in the first name, only İSTKLAL in the second: it comes first.
    QTest::newRow("two terms each a slip")
        << "istklal cadesi" << QStringList{"İSTİKLAL CADESİ SOKAĞI", "İSTİKLAL CADDESİ"} << "2 BENZER KAYIT";
    // GİL is one letter away from GÜL, yet nothing is found: a term this short would be near too
    // many names.
    QTest::newRow("three letters take no slip") << "gil" << QStringList{} << none;
    QTest::newRow("star literal") << "yildiz*s" << QStringList{"YILDIZ*SİTESİ"} << "1 BENZER KAYIT";
    // As a wildcard Y*Z would find YILDIZ, so an empty answer shows that the forgiving search
    // takes the star literally too.
    QTest::newRow("star not a wildcard") << "y*z" << QStringList{} << none;
    QTest::newRow("question literal, sk for SOKAK")
        << "soru? sk" << QStringList{"SORU? SOKAK"} << "1 BENZER KAYIT";
    // Four letters are enough for a slip: the question mark stands for the wrong letter, and S?RU
    // is one change away from SORU.
    QTest::newRow("question as a slip") << "s?ru" << QStringList{"SORU? SOKAK"} << "1 BENZER KAYIT";
    // APTT has one letter more than APT. The hash must match as itself, not as the sign for a
    // digit.
    QTest::newRow("hash literal") << "no#5 aptt" << QStringList{"NO#5 APT"} << "1 BENZER KAYIT";
    QTest::newRow("bracket literal") << "[kose]" << QStringList{"[KÖŞE] BÜFE"} << "1 BENZER KAYIT";
    // Abbreviations with or without their dot; marks as a blank or as nothing; every word a term; whole
    // words before words inside a word.
    QTest::newRow("cd") << "atatürk cd" << QStringList{"ATATÜRK CADDESİ"} << "1 BENZER KAYIT";
    QTest::newRow("cd.") << "ataturk cd." << QStringList{"ATATÜRK CADDESİ"} << "1 BENZER KAYIT";
    QTest::newRow("blv") << "ataturk blv" << QStringList{"ATATÜRK BULVARI"} << "1 BENZER KAYIT";
    QTest::newRow("mh.") << "cumhuriyet mh." << QStringList{"CUMHURİYET MAHALLESİ"} << "1 BENZER KAYIT";
    QTest::newRow("mey.") << "taksim mey." << QStringList{"TAKSİM MEYDANI"} << "1 BENZER KAYIT";
    QTest::newRow("çkm") << "gül çkm" << QStringList{"GÜL ÇIKMAZI"} << "1 BENZER KAYIT";
    // AGÜL holds GÜL inside a word and so comes second. GÜL ÇIKMAZI and GÜLHANE PARKI are left out
    // because SK stands for SOKAK and both terms must be met.
    QTest::newRow("sk, whole words first")
        << "gul sk" << QStringList{"GÜL SOKAK", "AGÜL SOKAK"} << "2 BENZER KAYIT";
    // "1." also stands inside "21.", so both are found; the one where it is the whole number comes
    // first.
    QTest::newRow("number and sk") << "1. sk" << QStringList{"1. SOKAK", "21. SOKAK"} << "2 BENZER KAYIT";
    QTest::newRow("number dot word") << "1.sokak" << QStringList{"1. SOKAK", "21. SOKAK"} << "2 BENZER KAYIT";
    QTest::newRow("mark left out") << "fsultan" << QStringList{"F.SULTAN MEHMET SOKAK"} << "1 BENZER KAYIT";
    // The search as typed would need TEMMUZ KÖPRÜSÜ in one piece, but ŞEHİTLER stands between
    // them. Taken word by word, all three words are found.
    QTest::newRow("every word") << "15 temmuz köprüsü" << QStringList{"15 TEMMUZ ŞEHİTLER KÖPRÜSÜ"}
                                << "1 BENZER KAYIT";
    QTest::newRow("capital I") << "Istiklal" << QStringList{"İSTİKLAL CADDESİ", "İSTİKLAL CADESİ SOKAĞI"}
                               << "2 BENZER KAYIT";
    QTest::newRow("nothing even forgiving") << "yokyok" << QStringList{} << none;
}

// Goes the user's way: typed key by key, then Enter. The checks show that suggestions change the
// list and the label, while sql, rs and the selection are as after a search that found nothing.
void TestPlaceList::forgivingSearch() {
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    QFETCH(QString, label);
    UiFixture f(false);
    createForgivingAtlas(f);
    Form4* w = f.main();
    QVERIFY(w);
    const mapdb::Recordset* before = w->rs.get();
    // Typed and not set, because the rows count on the box's capitals: "isik" reaches the search
    // as İSİK.
    typeText(w->placeList().Text6, typed);
    QTest::keyClick(w->placeList().Text6, Qt::Key_Return);
    QCOMPARE(listTexts(w), names);
    QCOMPARE(w->placeList().Label2->text(), label);
    // A screen reader hears the same words.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(w->placeList().Label2);
    QVERIFY(spoken);
    // The label is read through the accessibility interface as well, so a change of the text on
    // screen cannot leave the spoken name behind.
    QCOMPARE(spoken->text(QAccessible::Name), label);
    // sql and rs as the search as typed left them.
    QCOMPARE(w->sql,
             QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? AND konad LIKE ? order by konad"));
    QCOMPARE(w->rs.get(), before);
    QCOMPARE(w->placeList().List1->ListIndex(), -1);
}

void TestPlaceList::forgivenEntryShowsItsSheet() {
    UiFixture f(false);
    createForgivingAtlas(f);
    Form4* w = f.main();
    QVERIFY(w);
    // Found as typed: the count as ever, no suggestion.
    typeText(w->placeList().Text6, QStringLiteral("şişli"));
    QTest::keyClick(w->placeList().Text6, Qt::Key_Return);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1 ADET KAYIT BULUNDU"));
    // The second text would otherwise be added to the first. The search before it was found as
    // typed, so BENZER must appear only with this one.
    w->placeList().Text6->clear();
    typeText(w->placeList().Text6, QStringLiteral("kadikoy"));
    QTest::keyClick(w->placeList().Text6, Qt::Key_Return);
    QCOMPARE(listTexts(w), QStringList{"KADIKÖY İSKELESİ"});
    QVERIFY(pick(w, QStringLiteral("KADIKÖY İSKELESİ")));
    // The suggestion carries its own sheet: KADIKÖY is the second place of the forgiving atlas,
    // hence 1006. Picking it also puts the stored spelling, not the typed one, into Text3.
    QCOMPARE(w->Text2->text(), QStringLiteral("1006"));
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("KADIKÖY İSKELESİ"));
}

// Either Enter key searches, whatever modifier is held. The last two rows are the cases where the
// list must stay as it opened.
void TestPlaceList::searchKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("searches");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "SOKAK" << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "SOKAK" << true;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "SOKAK" << true;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << "SOKAK" << true;
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << "SOKAK" << true;
    QTest::newRow("another key") << int(Qt::Key_Space) << int(Qt::NoModifier) << "SOKAK" << false;
    QTest::newRow("Enter on empty box") << int(Qt::Key_Return) << int(Qt::NoModifier) << "" << false;
}

void TestPlaceList::searchKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, searches);
    UiFixture f;
    Form4* w = f.main();
    w->placeList().Text6->setText(text);
    // Only the release of the key is sent, since that is what starts the search. The text was set
    // directly, so typing plays no part here.
    QTest::keyRelease(w->placeList().Text6, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Three names of the small atlas hold SOKAK; eight is the full list from the opening. The
    // label also tells the two apart: an empty box that searched would add BULUNDU.
    QCOMPARE(w->placeList().List1->ListCount(), searches ? 3 : 8);
    QCOMPARE(w->placeList().Label2->text(),
             searches ? QStringLiteral("3 ADET KAYIT BULUNDU") : QStringLiteral("8 ADET KAYIT"));
    // Enter in the place-name box does nothing.
    w->placeList().Text3->setText(QStringLiteral("SOKAK"));
    QTest::keyRelease(w->placeList().Text3, Qt::Key_Return);
    QCOMPARE(w->placeList().List1->ListCount(), searches ? 3 : 8);
}

void TestPlaceList::typingFilter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("iğne") << "iğne"
                          << "İĞNE";
    QTest::newRow("ılık") << "ılık"
                          << "ILIK";
    QTest::newRow("çağ") << "çağ"
                         << "ÇAĞ";
    QTest::newRow("şişe") << "şişe"
                          << "ŞİŞE";
    QTest::newRow("öğün") << "öğün"
                          << "ÖĞÜN";
    QTest::newRow("kümes") << "kümes"
                           << "KÜMES";
    QTest::newRow("capitals, digits, punctuation") << "AB 12'İ."
                                                   << "AB 12'İ.";
}

void TestPlaceList::typingFilter() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    UiFixture f;
    Form4* w = f.main();
    // Both boxes take the same filter, so the name to be stored and the text to search for are
    // written alike.
    for (QLineEdit* box :
         {static_cast<QLineEdit*>(w->placeList().Text3), static_cast<QLineEdit*>(w->placeList().Text6)}) {
        typeText(box, typed);
        QCOMPARE(box->text(), shown);
        // Backspace reaches the box through the same key handling as the letters and must still
        // delete: İĞNE becomes İĞN.
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), shown.chopped(1));
    }
}

void TestPlaceList::pastedTextStays() {
    UiFixture f;
    Form4* w = f.main();
    QApplication::clipboard()->setText(QStringLiteral("kol"));
    w->placeList().Text6->setFocus();
    // The filter works on typed keys, so a pasted text keeps its small letters. The names stored
    // and searched must therefore not count on capitals.
    QTest::keyClick(w->placeList().Text6, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w->placeList().Text6->text(), QStringLiteral("kol"));
    // The search then uses the lower-case term; LIKE ignores case, so it still finds the capitals.
    QTest::keyRelease(w->placeList().Text6, Qt::Key_Return);
    QCOMPARE(listTexts(w), QStringList{"KARAKOL SOKAK"});
}

void TestPlaceList::addGuards_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("empty name") << "name";
    QTest::newRow("no sheet number") << "sheet";
    QTest::newRow("no picture") << "picture";
}

// Each row takes one of the three things an add needs and leaves the other two in place, so that
// guard alone can stop it.
void TestPlaceList::addGuards() {
    QFETCH(QString, what);
    UiFixture f;
    Form4* w = f.main();
    w->placeList().Text3->setText(what == "name" ? QString() : QStringLiteral("YENİ YER"));
    if (what == "sheet")
        w->Text2->clear();
    // An empty pixmap takes the picture away while Text2 still holds the sheet's number.
    if (what == "picture")
        w->sheetViewer().Image1->setPicture(QPixmap());
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    if (what == "picture") {
        // A sheet is on show, only without its picture: no question, but the user hears why.
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown[0].icon, MessageBoxes::Icon::Warning);
        QVERIFY(f.messages.shown[0].text.startsWith(QStringLiteral("Kayıt eklenemedi: yandaki harita boş")));
    } else {
        // Without a name or a sheet number the click does nothing, not even ask. A name of blanks
        // is not empty in this sense: it gets as far as the question, see nameRuleAtTheDesk.
        QVERIFY(f.messages.shown.isEmpty());
    }
    QCOMPARE(f.atlas.places().size(), 8);
}

// The box still holds the picked entry's name, so the question says that the name exists already;
// a Yes stores a second place of the same name.
void TestPlaceList::addAfterPick() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("ÇINAR SOKAK")));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(f.messages.shown[0].text,
             QStringLiteral("ÇINAR SOKAK, İsimli Bilgi Kayıtlarınızda Mevcut.\r\n"
                            "Yine de, Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?"));
    QCOMPARE(f.messages.shown[0].caption, QStringLiteral("MIRSOLVAN"));
    QCOMPARE(f.messages.shown[0].icon, MessageBoxes::Icon::Question);
    QCOMPARE(f.messages.shown[1].text, QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ."));
    QCOMPARE(f.messages.shown[1].caption, QString());
    QCOMPARE(f.messages.shown[1].buttons, MessageBoxes::Buttons::Ok);
    QCOMPARE(f.messages.shown[1].icon, MessageBoxes::Icon::None);
    const QList<Place> rows = f.atlas.places();
    QCOMPARE(rows.size(), 9);
    // The number is the highest one plus one: the small atlas ends at 8, so the new place is 9.
    QCOMPARE(rows.last().konno, 9);
    QCOMPARE(rows.last().konad, QStringLiteral("ÇINAR SOKAK"));
    QCOMPARE(rows.last().konres, 1005);
    // After an add the list shows the places of the sheet on show, here 1005: its three and the
    // new one. Equal names are both listed.
    QCOMPARE(listTexts(w), (QStringList{"ATATÜRK CADDESİ", "ÇINAR SOKAK", "ÇINAR SOKAK", "KARAKOL SOKAK"}));
    // The list of a sheet after an edit is counted without BULUNDU, unlike the same list asked for
    // with button 29.
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("4 ADET KAYIT"));
    QCOMPARE(w->placeList().List1->ListIndex(), -1);
    // Text4 still names the place picked before, 1, and not the new one, 9. A rename or delete
    // straight after the add would act on place 1.
    QCOMPARE(w->Text4->text(), QStringLiteral("1"));
}

// A chosen entry stays chosen until another one is. The add question depends on it: it compares
// the name in the box with the selected entry's.
void TestPlaceList::pickStaysUntilAnotherEntry() {
    UiFixture f;
    Form4* w = f.main();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Mouse events go to the viewport, not to the list itself, and the rows have places to click
    // only once the window has been shown.
    QWidget* entries = w->placeList().List1->viewport();
    const auto centreOf = [&](int row) {
        return w->placeList().List1->visualRect(w->placeList().List1->model()->index(row, 0)).center();
    };
    // Row 1 of the full list is ÇINAR SOKAK, after ATATÜRK CADDESİ.
    QTest::mouseClick(entries, Qt::LeftButton, {}, centreOf(1));
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("ÇINAR SOKAK"));
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("ÇINAR SOKAK"));

    // A click beside the entries, Ctrl+click and Ctrl+Space on the chosen one keep it chosen.
    QTest::mouseClick(entries, Qt::LeftButton, {}, QPoint(10, entries->height() - 10));
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("ÇINAR SOKAK"));
    // In a Qt view Ctrl+click on the selected entry would normally take the selection away; the
    // list must not let it, and neither with Ctrl+Space below.
    QTest::mouseClick(entries, Qt::LeftButton, Qt::ControlModifier, centreOf(1));
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("ÇINAR SOKAK"));
    w->placeList().List1->setFocus();
    QTest::keyClick(w->placeList().List1, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("ÇINAR SOKAK"));

    // So the add question still knows the name for the picked one.
    f.messages.answers = {MessageBoxes::Answer::No};
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    // The whole list of texts is compared: after the No there is one box and nothing added.
    QCOMPARE(f.messages.texts(),
             QStringList{"ÇINAR SOKAK, İsimli Bilgi Kayıtlarınızda Mevcut.\r\n"
                         "Yine de, Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?"});

    // Another entry is chosen as ever.
    QTest::mouseClick(entries, Qt::LeftButton, {}, centreOf(4));
    // Row 4 comes after ATATÜRK, ÇINAR, IŞIK and İNÖNÜ, so it is KARAKOL SOKAK, and its place
    // number 6 is now in Text4.
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("KARAKOL SOKAK"));
    QCOMPARE(w->Text4->text(), QStringLiteral("6"));
}

void TestPlaceList::addTypedName() {
    UiFixture f;
    Form4* w = f.main(); // the overview sheet is on show
    w->placeList().Text3->setFocus();
    typeText(w->placeList().Text3, QStringLiteral("yeni çarşı"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    // No entry is picked, so the question is the plain one. The name in it is already in capitals,
    // with İ for the typed i.
    QCOMPARE(f.messages.shown[0].text,
             QStringLiteral(
                 "YENİ ÇARŞI, İsimli Kayıdı\r\nYandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?"));
    QCOMPARE(f.atlas.places().last().konad, QStringLiteral("YENİ ÇARŞI"));
    // The new place belongs to the sheet on show, here 1500.
    QCOMPARE(f.atlas.places().last().konres, 1500);
}

void TestPlaceList::addNumbersAfterHighest() {
    UiFixture f(false);
    // The numbers have gaps. The next one must come after the highest, 41, and neither fill a gap
    // nor follow from the count of three.
    f.atlas.create(
        {{1, QStringLiteral("A"), 905}, {5, QStringLiteral("B"), 905}, {40, QStringLiteral("C"), 905}},
        {{1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    Form4* w = f.main();
    // Quote, brackets and star mean something in SQL or in a pattern; here they are part of the
    // name and must be stored as they are.
    w->placeList().Text3->setText(QStringLiteral("D'NİN [*] YERİ"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    QCOMPARE(f.messages.texts(), addedBoxes(QStringLiteral("D'NİN [*] YERİ")));
    QCOMPARE(f.atlas.places().last().konno, 41);
    QCOMPARE(f.atlas.places().last().konad, QStringLiteral("D'NİN [*] YERİ"));
}

void TestPlaceList::addToEmptyTable() {
    UiFixture f(false);
    // The one place has number 7, so the end of the test can tell an empty table from a remembered
    // number: the new place gets 1, not 8.
    f.atlas.create({{7, QStringLiteral("TEK YER"), 1500}}, {{1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("TEK YER")));
    QTest::mouseClick(w->placeList().Command7, Qt::LeftButton);
    QVERIFY(f.atlas.places().isEmpty());
    w->placeList().Text3->setText(QStringLiteral("İLK YER"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    QCOMPARE(f.messages.texts(),
             QStringList{QStringLiteral("TEK YER, İsimli Kayıdı\r\nSilmek mi İstiyorsunuz?")} +
                 addedBoxes(QStringLiteral("İLK YER")));
    QCOMPARE(f.atlas.places().size(), 1);
    QCOMPARE(f.atlas.places().first().konno, 1);
}

// A refused write must store nothing, tell the user why and leave the desk ready to try again. The
// second try also shows that the number is worked out at the time of the add.
void TestPlaceList::addRefusedWhileAnotherWrites() {
    UiFixture f;
    Form4* w = f.main();
    auto other =
        mapdb::Database::OpenDatabase(f.atlas.databasePath(), false, false, f.context.connectString());
    // Sent through SQLite's own handle, because BEGIN IMMEDIATE takes the write lock at once and
    // not at the first change.
    QCOMPARE(sqlite3_exec(mapdb::SqliteEngine::handleOf(other->engine()), "BEGIN IMMEDIATE", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    const QString q =
        QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (9, 'BAŞKASININ', 905)");
    other->Execute({q, q, {}});
    w->placeList().Text3->setText(QStringLiteral("BENİM YERİM"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    // The question comes before the program tries to write, so the refusal is the second box.
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(f.messages.shown[1].icon, MessageBoxes::Icon::Critical);
    // The file is open: the write is what waits for the other program.
    QVERIFY(f.messages.shown[1].text.startsWith(QStringLiteral("Harita veritabanına yazılamadı")));
    QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("başka bir program")));
    QVERIFY(!f.messages.shown[1].text.contains(QStringLiteral("açılamadı")));
    // The other program's place 9 counts from here on, and the lock is gone.
    other->CommitTrans();
    QCOMPARE(f.atlas.places().size(), 9); // the other atlas's place only

    f.messages.shown.clear();
    // The name is still in its box after the refusal, so the same click is enough. The number is
    // 10, after the other program's 9; one worked out at the first click would now be taken.
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    const QList<Place> rows = f.atlas.places();
    QCOMPARE(rows.size(), 10);
    QCOMPARE(rows.last().konno, 10);
    QCOMPARE(rows.last().konad, QStringLiteral("BENİM YERİM"));
    QCOMPARE(f.messages.texts(), addedBoxes(QStringLiteral("BENİM YERİM")));
}

// The next number is the whole number after the highest, reckoned in 64 bits. The column may also
// hold texts and fractions, and each row says how such a value counts.
void TestPlaceList::addNumbersIn64Bits_data() {
    QTest::addColumn<QString>("stored"); // the place numbers before the add, as the engine takes them
    QTest::addColumn<qlonglong>("next");
    QTest::newRow("largest 32-bit number") << "2147483647" << 2147483648LL;
    QTest::newRow("past 32 bits") << "4294967296, 1" << 4294967297LL;
    // A text without a leading number does not raise the highest: 5 is the highest here, so 6
    // follows.
    QTest::newRow("a text among numbers") << "'ESKİ', 1, 5" << 6LL;
    // A text counts by the number it begins with: 12 is above 3, so 13 follows.
    QTest::newRow("a text beginning with a number") << "'12A', 3" << 13LL;
    QTest::newRow("a fraction") << "2.5, 1" << 3LL;
    // The highest number may be below zero. -6 shows that the start at 1 is kept for a table
    // without places.
    QTest::newRow("negative only") << "-7" << -6LL;
}

void TestPlaceList::addNumbersIn64Bits() {
    QFETCH(QString, stored);
    QFETCH(qlonglong, next);
    UiFixture f(false);
    f.atlas.create({}, {{1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    // Every value goes into the statement as written, so the quotes in the row decide whether the
    // table gets a text or a number.
    for (const QString& number : stored.split(QStringLiteral(", ")))
        QVERIFY(f.atlas.execute(
            QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (%1, 'ESKİ YER', 1500)")
                .arg(number)));
    Form4* w = f.main();
    w->placeList().Text3->setText(QStringLiteral("YENİ YER"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    QCOMPARE(f.messages.shown.last().text,
             QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ."));
    const QVariantList numbers = f.atlas.placeNumbers();
    QCOMPARE(numbers.last(), QVariant(next));
    // Whatever kind the stored values are, the new number must differ from all of them, or a
    // rename or delete could not tell the places apart by it.
    for (int i = 0; i + 1 < numbers.size(); ++i)
        QVERIFY(numbers[i] != numbers.last());
    // The list shows the sheet's places again, the new one among them.
    QCOMPARE(listTexts(w).size(), numbers.size());
    QVERIFY(listTexts(w).contains(QStringLiteral("YENİ YER")));
    QCOMPARE(w->sql, QStringLiteral("SELECT * FROM konum WHERE konres= 1500 order by konad "));
}

// The highest number is already the largest a signed 64-bit integer holds, so there is none after
// it. The add must refuse and not wrap round or turn to a fraction.
void TestPlaceList::addWithoutNextNumber() {
    UiFixture f(false);
    f.atlas.create({{1, QStringLiteral("İLK"), 1500}}, {{1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    QVERIFY(f.atlas.execute(QStringLiteral(
        "INSERT INTO konum (konno, konad, konres) VALUES (9223372036854775807, 'SONUNCU', 1500)")));
    Form4* w = f.main();
    w->placeList().Text3->setText(QStringLiteral("BİR FAZLASI"));
    QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 2); // the question, then why nothing was added
    QCOMPARE(f.messages.shown[1].icon, MessageBoxes::Icon::Warning);
    QVERIFY(f.messages.shown[1].text.startsWith(QStringLiteral("Kayıt eklenemedi")));
    QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("9223372036854775807")));
    QCOMPARE(f.atlas.places().size(), 2);
    // The refusal leaves the list as it opened: the label still has the count of the two places.
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("2 ADET KAYIT"));
}

void TestPlaceList::changeRepeatedNumber_data() {
    QTest::addColumn<QString>("number"); // one number that old data give three places
    QTest::addColumn<bool>("rename");
    QTest::newRow("delete, whole number") << "0" << false;
    QTest::newRow("rename, whole number") << "0" << true;
    QTest::newRow("delete, text") << "'0 ESKİ'" << false;
    QTest::newRow("rename, text") << "'0 ESKİ'" << true;
}

void TestPlaceList::changeRepeatedNumber() {
    QFETCH(QString, number);
    QFETCH(bool, rename);
    UiFixture f(false);
    // SIFIR has the real number 0. A text such as '0 ESKİ' read as a number would be 0 too, so a
    // change that compared numbers loosely would reach this place.
    f.atlas.create({{0, QStringLiteral("SIFIR"), 1005}}, {{1005, jpegBytes({20, 20}), jpegBytes({2, 2})},
                                                          {1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    for (const char* name : {"ESKİ A", "YENİ 0", "ESKİ B"})
        QVERIFY(
            f.atlas.execute(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (%1, '%2', 1005)")
                                .arg(number, QString::fromUtf8(name))));
    Form4* w = f.main();
    // The middle one of three places with the same number, so that neither taking the first nor
    // the last of them passes.
    QVERIFY(pick(w, QStringLiteral("YENİ 0")));
    if (rename)
        w->placeList().Text3->setText(QStringLiteral("YENİ AD"));
    QTest::mouseClick(rename ? w->placeList().Command4 : w->placeList().Command7, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY(f.messages.shown[0].text.startsWith(QStringLiteral("YENİ 0, İsimli Kayıdı")));
    // In the order the places were written. The number cannot say which place is meant, yet just
    // the picked one may change: one name is new, or after a delete one is gone, and the other
    // three stay.
    QStringList expected{"SIFIR", "ESKİ A", "YENİ AD", "ESKİ B"};
    if (!rename)
        expected.removeAt(2);
    QCOMPARE(namesOf(f.atlas.places()), expected);
}

void TestPlaceList::nameLengthCheckedByProgram_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("rename");
    QTest::newRow("add 255") << 255 << false;
    QTest::newRow("add 256") << 256 << false;
    QTest::newRow("rename 255") << 255 << true;
    QTest::newRow("rename 256") << 256 << true;
}

// The table's own check is taken out first, then proved gone with a name of 300 characters, the
// hex text of 150 zero bytes. What refuses 256 letters below can then only be the program.
void TestPlaceList::nameLengthCheckedByProgram() {
    QFETCH(int, length);
    QFETCH(bool, rename);
    UiFixture f;
    // A file made elsewhere: its table takes a name of any length.
    QVERIFY(f.atlas.execute(
        QStringLiteral("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql=replace(sql, ' "
                       "CHECK (length(konad) <= 255)', "
                       "'') WHERE name='konum'; PRAGMA writable_schema=OFF;")));
    // The edit took: the table itself now takes a longer name (else the refusal below would be its own).
    QVERIFY(f.atlas.execute(
        QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (99, hex(zeroblob(150)), 1005);"
                       "DELETE FROM konum WHERE konno = 99;")));
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    // Ğ takes two bytes in UTF-8, so 255 of them are 510 bytes. The limit counts letters, and this
    // name must still pass.
    const QString name(length, u'Ğ');
    w->placeList().Text3->setText(name);
    QTest::mouseClick(rename ? w->placeList().Command4 : w->placeList().Command6, Qt::LeftButton);
    const QStringList stored = namesOf(f.atlas.places());
    if (length <= 255) {
        QVERIFY(stored.contains(name));
        // A rename that goes through shows its question alone; an add also says that it was added.
        QCOMPARE(f.messages.texts(),
                 rename ? QStringList{QStringLiteral("KARAKOL SOKAK, İsimli Kayıdı\r\n") + name +
                                      QStringLiteral(", Olarak Değiştirmek mi İstiyorsunuz?")}
                        : addedBoxes(name));
        return;
    }
    // Too long a name is refused after the question, with the limit in the text, and the eight
    // places stay as they were.
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("çok uzun")));
    QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("255")));
    QCOMPARE(stored.size(), 8);
    QVERIFY(stored.contains(QStringLiteral("KARAKOL SOKAK")));
}

// Two ways a write can fail though reading works. SQLite needs a journal beside the database, so a
// folder that takes no new file stops a change even when the file itself is writable.
void TestPlaceList::readOnlyDatabase_data() {
    QTest::addColumn<bool>("folder"); // the folder refuses the change's journal, the file is writable
    QTest::addColumn<QString>("why");
    QTest::newRow("file") << false << "dosya salt okunur";
    QTest::newRow("folder") << true << "dosyanın bulunduğu klasörde geçici dosya oluşturulamadı";
}

void TestPlaceList::readOnlyDatabase() {
    QFETCH(bool, folder);
    QFETCH(QString, why);
    UiFixture f;
    const QString path = folder ? f.atlas.folder() : f.atlas.databasePath();
    const QFileDevice::Permissions before = QFile::permissions(path);
    // Write permission goes, reading stays. A folder also needs the execute permission, or the
    // database inside could not be opened at all.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        const FilePermissionsApply permissions;
        Form4* w = f.main();
        QVERIFY(w);
        w->placeList().Text3->setText(QStringLiteral("YENİ YER"));
        QTest::mouseClick(w->placeList().Command6, Qt::LeftButton);
    }
    // Put back before the checks, since a failed check leaves the function at once and the folder
    // would stay locked.
    QVERIFY(QFile::setPermissions(path, before));
    QCOMPARE(f.messages.shown.size(), 2);
    const QString told = f.messages.shown[1].text;
    QVERIFY2(told.startsWith(QStringLiteral("Harita veritabanına yazılamıyor: ") + why), qPrintable(told));
    QVERIFY(told.contains(QStringLiteral("Değişiklik kaydedilmedi.")));
    // SQLite's own message has this English word in it; the user must get the Turkish sentence
    // instead.
    QVERIFY(!told.contains(QStringLiteral("readonly")));
    QCOMPARE(f.atlas.places().size(), 8);
}

// A million places through the program: every one listed in order, the last one's text and sheet right,
// and picking it shows its sheet; a letter's million the same.
void TestPlaceList::millionPlaces() {
    // The small atlas's eight places stay in front: all of them sort before ZEYTİN. The added
    // names have seven digits with leading zeros, so their order as texts is their order as
    // numbers.
    UiFixture f;
    // Made by the database itself in one statement: a million inserts through the program would take
    // the test's time for nothing.
    QVERIFY(f.atlas.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                       "INSERT INTO konum (konno, konad, konres) SELECT 100 + i, printf('ZEYTİN YOLU %07d', "
                       "i), 1004 + i % 3 "
                       "FROM n")));
    Form4* w = f.main();
    QVERIFY(w);
    widgets::ListBox* list = w->placeList().List1;
    constexpr int total = 1000000 + 8;
    QCOMPARE(list->ListCount(), total);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1000008 ADET KAYIT"));
    QCOMPARE(list->List(0), QStringLiteral("ATATÜRK CADDESİ"));
    QCOMPARE(list->List(total - 2), QStringLiteral("ZEYTİN YOLU 0999999"));
    // The sheet is 1004 plus the remainder of the number by 3: 999999 leaves 0, so 1004; 1000000
    // leaves 1, so 1005 for the last entry.
    QCOMPARE(list->ItemData(total - 2), 1004);
    QCOMPARE(list->List(total - 1), QStringLiteral("ZEYTİN YOLU 1000000"));
    QCOMPARE(list->ItemData(total - 1), 1005);
    // Picks the entry through the list, which must then show its sheet and picture as a click
    // does.
    list->setListIndex(total - 1);
    QCOMPARE(list->Text(), QStringLiteral("ZEYTİN YOLU 1000000"));
    QCOMPARE(w->Text2->text(), QStringLiteral("1005"));
    QCOMPARE(w->sheetViewer().Image1->picture().size(), smallAtlasSheetSize(1005));

    QTest::mouseClick(w->placeList().Command1[letterIndex(QStringLiteral("Z"))], Qt::LeftButton);
    // None of the eight small places begins with Z, so the letter finds exactly the added million
    // and the last index is 999999.
    QCOMPARE(list->ListCount(), 1000000);
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("1000000 ADET KAYIT BULUNDU"));
    QCOMPARE(list->List(999999), QStringLiteral("ZEYTİN YOLU 1000000"));
    QCOMPARE(list->ItemData(999999), 1005);
    QVERIFY(f.messages.shown.isEmpty());
}

// The list box at a million entries: blocks handed to an empty list are taken over, not copied; every
// entry reads back; the last can be picked; and a clear hands every block back, not only empties it.
void TestPlaceList::listBoxAtAMillion() {
    widgets::ListBox list;
    constexpr int rows = 1000000;
    {
        QByteArray utf8;
        QList<std::uint32_t> ends;
        QList<std::int32_t> sheets;
        // Room for all entries at once, so the blocks do not grow by copying. One entry is 15
        // bytes: 8 for "ÇARŞI " with its two-byte Ç and Ş, 7 for the digits.
        utf8.reserve(qsizetype(rows) * 16);
        ends.reserve(rows);
        sheets.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            utf8 += "ÇARŞI " + QByteArray::number(i).rightJustified(7, '0');
            // An entry's end is the byte offset just after it, counted over the whole block: 15,
            // 30, 45 and so on. It begins where the one before ends.
            ends.push_back(std::uint32_t(utf8.size()));
            sheets.push_back(1000 + i % 500);
        }
        // Measured with the three blocks already built, so the difference after the fill is what
        // the list itself adds.
        const std::size_t beforeFill = heapInUse();
        {
            // The fill ends with this block, before the heap is measured again.
            widgets::ListBox::Fill fill(list);
            list.addUtf8Items(utf8, ends, sheets);
        }
        // A copy of the blocks would add some 23 MB; a megabyte leaves room for what else the fill
        // may need.
        QVERIFY2(heapInUse() < beforeFill + 1'000'000,
                 qPrintable(
                     QStringLiteral("%1 bytes before the fill, %2 after").arg(beforeFill).arg(heapInUse())));
    } // the list holds the only references now
    QCOMPARE(list.ListCount(), rows);
    QCOMPARE(list.List(0), QStringLiteral("ÇARŞI 0000000"));
    QCOMPARE(list.List(rows - 1), QStringLiteral("ÇARŞI 0999999"));
    // 999999 leaves 499 when divided by 500, so the last sheet is 1499.
    QCOMPARE(list.ItemData(rows - 1), 1000 + (rows - 1) % 500);
    list.setListIndex(rows - 1);
    QCOMPARE(list.ListIndex(), rows - 1);
    QCOMPARE(list.Text(), QStringLiteral("ÇARŞI 0999999"));

    // 16 MB of text and 4 MB each of ends and sheets.
    const std::size_t filled = heapInUse();
    list.Clear();
    QCOMPARE(list.ListCount(), 0);
    QCOMPARE(list.ListIndex(), -1);
    const std::size_t cleared = heapInUse();
    // The blocks hold about 24 MB. A clear that emptied them but kept their room would free next
    // to nothing, and 22 MB is well beyond what could go by chance.
    QVERIFY2(
        cleared + 22'000'000 < filled,
        qPrintable(
            QStringLiteral("%1 bytes in use with the million, %2 after the clear").arg(filled).arg(cleared)));
}

void TestPlaceList::renameAfterPick() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    w->placeList().Text3->setText(QStringLiteral("AKASYA SOKAK"));
    QTest::mouseClick(w->placeList().Command4, Qt::LeftButton);
    QCOMPARE(
        f.messages.texts(),
        QStringList{"KARAKOL SOKAK, İsimli Kayıdı\r\nAKASYA SOKAK, Olarak Değiştirmek mi İstiyorsunuz?"});
    // The sixth place by position, number 6. The rename changes the name in its row and neither
    // moves nor adds one.
    QCOMPARE(f.atlas.places()[5].konad, QStringLiteral("AKASYA SOKAK"));
    QCOMPARE(namesOf(f.atlas.places()).count(QStringLiteral("KARAKOL SOKAK")), 0);
    // The list is that of sheet 1005 again, sorted by the new name: the renamed place moves from
    // the end to the top.
    QCOMPARE(listTexts(w), (QStringList{"AKASYA SOKAK", "ATATÜRK CADDESİ", "ÇINAR SOKAK"}));
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("3 ADET KAYIT"));
    QCOMPARE(w->sql, QStringLiteral("SELECT * FROM konum WHERE konres= 1005 order by konad "));
}

// Rename and delete act on the place whose number is in Text4, whatever the list has selected. The
// name in the question must therefore come from the stored place, or the user would agree to a
// change of another one.
void TestPlaceList::renameAfterRefillNamesStoredPlace() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->placeList().Command1[letterIndex("A")], Qt::LeftButton); // no entry selected now
    w->placeList().Text3->setText(QStringLiteral("YENİ AD"));
    QTest::mouseClick(w->placeList().Command4, Qt::LeftButton);
    QCOMPARE(f.messages.texts(),
             QStringList{"KARAKOL SOKAK, İsimli Kayıdı\r\nYENİ AD, Olarak Değiştirmek mi İstiyorsunuz?"});
    QVERIFY(pick(w, QStringLiteral("ATATÜRK CADDESİ"))); // selected, but Text4 still names place 6
    // The pick put its own number into Text4; 6 is written back so that the selection and the
    // number name different places.
    w->Text4->setText(QStringLiteral("6"));
    QTest::mouseClick(w->placeList().Command7, Qt::LeftButton);
    QCOMPARE(f.messages.shown.last().text,
             QStringLiteral("YENİ AD, İsimli Kayıdı\r\nSilmek mi İstiyorsunuz?"));
    // The place of the question is gone and the selected one is still there.
    QVERIFY(!namesOf(f.atlas.places()).contains(QStringLiteral("YENİ AD")));
    QVERIFY(namesOf(f.atlas.places()).contains(QStringLiteral("ATATÜRK CADDESİ")));
}

void TestPlaceList::renameOfVanishedPlaceAsksNothing() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    QTest::mouseClick(w->placeList().Command7, Qt::LeftButton); // deleted: Text4 still holds its number
    f.messages.shown.clear();
    // The number in Text4 finds no place any more, so neither button has anything to ask about.
    QTest::mouseClick(w->placeList().Command4, Qt::LeftButton);
    QTest::mouseClick(w->placeList().Command7, Qt::LeftButton);
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.atlas.places().size(), 7);
}

void TestPlaceList::renameTooLong() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    // 300 letters are over the limit of 255. In this atlas the table still has its own check,
    // unlike in nameLengthCheckedByProgram.
    w->placeList().Text3->setText(QString(300, u'A'));
    QTest::mouseClick(w->placeList().Command4, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("uzun")));
    QCOMPARE(f.atlas.places()[5].konad, QStringLiteral("KARAKOL SOKAK"));
}

void TestPlaceList::nameRuleAtTheDesk_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("fault");
    // The same faults go through both buttons, which must refuse them with the same words.
    for (const bool rename : {false, true}) {
        const char* how = rename ? "rename" : "add";
        QTest::addRow("%s: C1 next line", how)
            << QStringLiteral("KIRIK\u0085SATIR") << rename << QStringLiteral("denetim karakteri (U+0085)");
        QTest::addRow("%s: line break", how)
            << QStringLiteral("KIRIK\nSATIR") << rename << QStringLiteral("denetim karakteri (U+000A)");
        QTest::addRow("%s: blanks only", how)
            << QStringLiteral("   ") << rename << QStringLiteral("Yer adı boş");
    }
    // For the rename alone: an add with an empty box stops before the question, as addGuards
    // shows.
    QTest::newRow("rename: empty") << QString() << true << QStringLiteral("Yer adı boş.");
}

// A name build would refuse is refused by the desk's own add and rename alike, after the question, with
// the same words, and nothing is written.
void TestPlaceList::nameRuleAtTheDesk() {
    QFETCH(QString, name);
    QFETCH(bool, rename);
    QFETCH(QString, fault);
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("KARAKOL SOKAK")));
    w->placeList().Text3->setText(name);
    QCOMPARE(w->placeList().Text3->text(), name); // the box keeps what was put in it, as a paste does
    QTest::mouseClick(rename ? w->placeList().Command4 : w->placeList().Command6, Qt::LeftButton);
    // The question first, then the refusal with its reason.
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY2(f.messages.shown[1].text.contains(fault), qPrintable(f.messages.shown[1].text));
    QVERIFY(f.messages.shown[1].text.contains(QStringLiteral("Kaydedilmedi.")));
    const QStringList stored = namesOf(f.atlas.places());
    QCOMPARE(stored.size(), 8);
    QVERIFY(stored.contains(QStringLiteral("KARAKOL SOKAK")));
}

void TestPlaceList::deleteAfterPick() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("ÇINAR SOKAK")));
    const mapdb::Recordset* before = w->rs.get();
    QTest::mouseClick(w->placeList().Command7, Qt::LeftButton);
    QCOMPARE(f.messages.texts(), QStringList{"ÇINAR SOKAK, İsimli Kayıdı\r\nSilmek mi İstiyorsunuz?"});
    QCOMPARE(f.atlas.places().size(), 7);
    QVERIFY(!namesOf(f.atlas.places()).contains(QStringLiteral("ÇINAR SOKAK")));
    // The list turns to the sheet's places after a delete: two of the three on 1005 are left.
    QCOMPARE(listTexts(w), (QStringList{"ATATÜRK CADDESİ", "KARAKOL SOKAK"}));
    QCOMPARE(w->placeList().Label2->text(), QStringLiteral("2 ADET KAYIT"));
    QCOMPARE(w->rs.get(), before);
    // The boxes keep the name and number of the deleted place, so a further click on rename or
    // delete must find that it is gone.
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("ÇINAR SOKAK"));
    QCOMPARE(w->Text4->text(), QStringLiteral("1"));
}

// A No must leave the database, the list and the label alone for all three buttons.
void TestPlaceList::noChangesNothing() {
    UiFixture f;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("ÇINAR SOKAK")));
    const QString label = w->placeList().Label2->text();
    for (QToolButton* button : {w->placeList().Command6, w->placeList().Command4, w->placeList().Command7}) {
        // Given anew for each button, so that each has its own No.
        f.messages.answers = {MessageBoxes::Answer::No};
        QTest::mouseClick(button, Qt::LeftButton);
        // Eight and not the three of sheet 1005: the list is not even filled again.
        QCOMPARE(w->placeList().List1->ListCount(), 8);
        QCOMPARE(w->placeList().Label2->text(), label);
    }
    // One question for each button and no word after it.
    QCOMPARE(f.messages.shown.size(), 3);
    QCOMPARE(namesOf(f.atlas.places()).size(), 8);
    QCOMPARE(f.atlas.places()[0].konad, QStringLiteral("ÇINAR SOKAK"));
}

// Expands to main(), which needs the class only as declared above. The definitions that follow are
// still part of the class and run in the declared order.
QTEST_MAIN(TestPlaceList)
void TestPlaceList::duplicatesToldApart_data() {
    QTest::addColumn<bool>("withNeighbourhoods");
    QTest::addColumn<bool>("windowed");
    QTest::addColumn<QStringList>("notes");
    // One note for each entry in the list's order: ATATÜRK BULVARI on sheets 1005, 1006 and 1105,
    // then ÇINAR SOKAK twice on 1005, then GÜL SOKAK, which stands once and has none. Equal names
    // thus come in the order of their sheets.
    const QStringList sheets{"PAFTA 1005", "PAFTA 1006", "PAFTA 1105", "PAFTA 1005", "PAFTA 1005", ""};
    // Places 1 and 6 in a neighbourhood, 3 too (its name stands once); the others in none.
    const QStringList neighbourhoods{
        "PAFTA 1005", "CUMHURİYET MAHALLESİ", "PAFTA 1105", "PAFTA 1005", "ÇARŞI", ""};
    QTest::newRow("sheets") << false << false << sheets;
    QTest::newRow("sheets, windowed") << false << true << sheets;
    QTest::newRow("neighbourhoods") << true << false << neighbourhoods;
    QTest::newRow("neighbourhoods, windowed") << true << true << neighbourhoods;
}

void TestPlaceList::duplicatesToldApart() {
    // A name on several sheets: each entry shows its neighbourhood, or without one its sheet, beside the
    // name, lighter; a name that stands once shows as ever. The entry's text, the handlers and a pick read
    // the name alone; a screen reader hears the name and then the note. Read whole or a page at a time.
    QFETCH(bool, withNeighbourhoods);
    QFETCH(bool, windowed);
    QFETCH(QStringList, notes);
    UiFixture f(false);
    // The places of one name are not written in the order of their sheets: place 1 is on 1006,
    // place 2 on 1005. Place 5 and place 6 share name and sheet, so only a neighbourhood can tell
    // them apart.
    f.atlas.create({{1, QStringLiteral("ATATÜRK BULVARI"), 1006},
                    {2, QStringLiteral("ATATÜRK BULVARI"), 1005},
                    {3, QStringLiteral("GÜL SOKAK"), 1005},
                    {4, QStringLiteral("ATATÜRK BULVARI"), 1105},
                    {5, QStringLiteral("ÇINAR SOKAK"), 1005},
                    {6, QStringLiteral("ÇINAR SOKAK"), 1005}},
                   {{1005, jpegBytes({20, 20}), jpegBytes({2, 2})},
                    {1006, jpegBytes({30, 20}), jpegBytes({2, 2})},
                    {1105, jpegBytes({40, 20}), jpegBytes({2, 2})}});
    // The column is added before the window opens. Without it the notes fall back on the sheets,
    // so an atlas that lacks it must work too.
    if (withNeighbourhoods)
        QVERIFY(f.atlas.execute(
            QStringLiteral("ALTER TABLE konum ADD COLUMN mahalle TEXT;"
                           "UPDATE konum SET mahalle = 'CUMHURİYET MAHALLESİ' WHERE konno = 1;"
                           "UPDATE konum SET mahalle = 'MERKEZ' WHERE konno = 3;"
                           "UPDATE konum SET mahalle = 'ÇARŞI' WHERE konno = 6;")));
    Form4* w = f.main();
    QVERIFY(w);
    if (windowed)
        w->placeList().setWindowedFrom(2);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    widgets::ListBox* list = w->placeList().List1;
    typeText(w->placeList().Text6, QStringLiteral("sokak"));
    QTest::keyClick(w->placeList().Text6, Qt::Key_Return);
    QCOMPARE(listTexts(w), (QStringList{"ÇINAR SOKAK", "ÇINAR SOKAK", "GÜL SOKAK"}));
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    const QStringList names{"ATATÜRK BULVARI", "ATATÜRK BULVARI", "ATATÜRK BULVARI",
                            "ÇINAR SOKAK",     "ÇINAR SOKAK",     "GÜL SOKAK"};
    // The notes are no part of the entries' texts, which the handlers read.
    QCOMPARE(listTexts(w), names);
    // Read as the test asks: a page at a time, or whole.
    QCOMPARE(static_cast<widgets::ListBoxModel*>(list->model())->shownRows() != nullptr, windowed);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
    QVERIFY(reader && reader->tableInterface());
    list->doItemsLayout(); // the view lays its entries out once the event loop comes back
    // One picture serves all rows, so the pixels compared come from the same drawing.
    const QImage shown = list->viewport()->grab().toImage();
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < names.size(); ++row) {
        QCOMPARE(list->List(row), names[row]);
        QCOMPARE(list->note(row), notes[row]);
        QAccessibleInterface* cell = reader->tableInterface()->cellAt(row, 0);
        QVERIFY(cell);
        // The spoken name has the note after a comma, as in "ÇINAR SOKAK, ÇARŞI"; an entry without
        // a note has no comma either.
        QCOMPARE(cell->text(QAccessible::Name),
                 notes[row].isEmpty() ? names[row] : names[row] + QStringLiteral(", ") + notes[row]);
        // Beside the name something is drawn for a duplicate, and nothing for a name that stands once.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // Past the name and the style's margin, before where a note begins (two blanks on).
        const int from = rect.left() + metrics.horizontalAdvance(names[row] + u' ') + 4;
        // A pixel near the right edge at half height is taken as the row's background; what
        // differs from it to the right of the name counts as drawn.
        const QRgb background = shown.pixel(rect.right() - 1, rect.center().y());
        int drawn = 0;
        for (int x = from; x < rect.right() - 1; ++x) {
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                drawn += shown.pixel(x, y) != background;
        }
        // Checked both ways: a duplicate must have something drawn beside it and a single name
        // nothing.
        QVERIFY2((drawn > 0) == !notes[row].isEmpty(), qPrintable(QString::number(row)));
    }
    // A pick reads the name alone and shows the entry's own sheet.
    list->setCurrentIndex(list->model()->index(2, 0));
    QCOMPARE(list->Text(), QStringLiteral("ATATÜRK BULVARI"));
    // Row 2 is place 4, the third of its name. Its sheet is 1105, so the pick went by the entry
    // and not by the first place with that name.
    QCOMPARE(w->Text2->text(), QStringLiteral("1105"));
    QCOMPARE(w->placeList().Text3->text(), QStringLiteral("ATATÜRK BULVARI"));
    // To look at: KARVELO_LIST_SHOT names a picture file of the list as it stands.
    if (const QString shot = qEnvironmentVariable("KARVELO_LIST_SHOT"); !shot.isEmpty())
        list->grab().save(shot);
}

#include "test_placelist.moc"
