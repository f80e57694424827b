// Cutting the search text into its two terms, and the typing filter of the two boxes.
#include "core/places/keyfilter.h"
#include "core/places/searchterms.h"

#include <QTest>

using namespace karvelo::places;

// Runs table-driven checks of how a search text is cut into two terms and how typed letters are
// upper-cased the Turkish way. Qt Test calls each _data slot before its namesake, then runs the
// namesake once per row. QFETCH finds a column by its name and type, so both slots of a pair must
// agree on them. The slots share no state, so rows can be added or reordered freely.
class TestPlaceLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
    void typed_data();
    void typed();
    void typedText_data();
    void typedText();
};

void TestPlaceLogic::split_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Without a space to cut at, the whole text becomes the second term and the first stays empty.
    QTest::newRow("one word") << "ÇINAR"
                              << ""
                              << "ÇINAR";
    QTest::newRow("leading space") << " ÇINAR"
                                   << ""
                                   << "ÇINAR";
    QTest::newRow("two words") << "ÇINAR SOK"
                               << "ÇINAR"
                               << "SOK";
    QTest::newRow("only first space cuts") << "A B C"
                                           << "A"
                                           << "B C";
    QTest::newRow("spaces only") << "   "
                                 << ""
                                 << "";
    // The cut at index 3 leaves " SOK  " as the rest, so blanks at both of its ends must go.
    QTest::newRow("trailing blanks") << "KAR  SOK  "
                                     << "KAR"
                                     << "SOK";
    // The space sits at index 300, so a position kept in eight bits would cut in the wrong place.
    QTest::newRow("space after 255th character")
        << QString(300, u'A') + QStringLiteral(" B") << QString(300, u'A') << "B";
}

void TestPlaceLogic::split() {
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const SearchTerms terms = splitSearchTerms(text);
    QCOMPARE(terms.first, first);
    QCOMPARE(terms.second, second);
}

void TestPlaceLogic::typed_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("becomes");
    // Turkish pairs i with İ and ı with I; a locale-neutral upper-casing would turn both into I.
    QTest::newRow("i") << "i"
                       << "İ";
    QTest::newRow("ı") << "ı"
                       << "I";
    QTest::newRow("ç") << "ç"
                       << "Ç";
    QTest::newRow("ğ") << "ğ"
                       << "Ğ";
    QTest::newRow("ö") << "ö"
                       << "Ö";
    QTest::newRow("ş") << "ş"
                       << "Ş";
    QTest::newRow("ü") << "ü"
                       << "Ü";
    QTest::newRow("a") << "a"
                       << "A";
    QTest::newRow("capital I stays") << "I"
                                     << "I";
    QTest::newRow("capital İ stays") << "İ"
                                     << "İ";
    QTest::newRow("digit") << "7"
                           << "7";
    QTest::newRow("quote") << "'"
                           << "'";
    // Control characters must come back unchanged, here U+0008 and U+0016.
    QTest::newRow("backspace") << "\b"
                               << "\b";
    QTest::newRow("ctrl+v") << "\x16"
                            << "\x16";
}

void TestPlaceLogic::typed() {
    QFETCH(QString, typed);
    QFETCH(QString, becomes);
    QCOMPARE(upperCaseTyped(typed), becomes);
}

// A whole name, as the atlas tool upper-cases the names it is given.
void TestPlaceLogic::typedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("becomes");
    QTest::newRow("Turkish letters") << "iğne ılık çarşı öğün"
                                     << "İĞNE ILIK ÇARŞI ÖĞÜN";
    QTest::newRow("already upper case") << "KARAKOL SOKAK 3/A"
                                        << "KARAKOL SOKAK 3/A";
    // Full case mapping would turn ß into SS and lengthen the text from 6 to 7 characters.
    QTest::newRow("one letter into two stays") << "straße"
                                               << "STRAßE";
    // The bicycle takes two UTF-16 units in a QString, and both must survive side by side.
    QTest::newRow("outside the basic plane") << "yol 🚲"
                                             << "YOL 🚲";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPlaceLogic::typedText() {
    QFETCH(QString, text);
    QFETCH(QString, becomes);
    QCOMPARE(upperCaseTypedText(text), becomes);
}

QTEST_APPLESS_MAIN(TestPlaceLogic)
#include "test_placelogic.moc"
