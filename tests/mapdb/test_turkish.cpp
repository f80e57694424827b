// The dialect's text rules: Turkish order, Turkish case in LIKE, literal pattern characters,
// the leading number and the statement texts.
#include "mapdb/forgiving.h"
#include "mapdb/jetdialect.h"
#include "mapdb/numbers.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QTest>

#include <algorithm>

using namespace karvelo::mapdb;

// Checks the Turkish text functions of the mapdb library through their results: sorting, folding,
// pattern matching, number reading, statement texts, name normalizing and the forgiving search.
// Most tests are table-driven: Qt Test runs the slot ending in _data first to fill the rows, then
// calls the slot of the same name once for each row, where QFETCH reads the columns by the names
// given to addColumn. Column names and types must therefore agree between the two slots. The rows
// share no state, so they can be added or reordered freely. Order checks go through the cmp
// helper, which hands UTF-8 to compareTurkish.
class TestTurkish : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void alphabetOrder();
    void markedLettersAndPunctuationOrder();
    void oneRuleForOrderAndMatch();
    void compare_data();
    void compare();
    void like_data();
    void like();
    void literal_data();
    void literal();
    void leading_data();
    void leading();
    void statementTexts_data();
    void statementTexts();
    void upper();
    void forgivingRanks_data();
    void forgivingRanks();
    void normalizedNames_data();
    void normalizedNames();
};

// Both byte arrays are named locals because the arguments to compareTurkish only point into them;
// a temporary inside the braces would be gone too early to be reused safely. The result is passed
// on unchanged, so compare() sees the exact value and not just its sign.
static int cmp(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return compareTurkish({x.constData(), size_t(x.size())}, {y.constData(), size_t(y.size())});
}

// Sorting the reversed alphabet must bring back the original list, so each neighbouring pair has
// to compare the right way round. Starting from the reversed list keeps a comparison that calls
// everything equal from passing by luck.
void TestTurkish::alphabetOrder() {
    const QStringList alphabet =
        QString::fromUtf8("A B C Ç D E F G Ğ H I İ J K L M N O Ö P R S Ş T U Ü V Y Z").split(u' ');
    // The expected list stays untouched; only this copy is reversed and sorted.
    QStringList shuffled = alphabet;
    std::reverse(shuffled.begin(), shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const QString& a, const QString& b) { return cmp(a, b) < 0; });
    QCOMPARE(shuffled, alphabet);
}

void TestTurkish::markedLettersAndPunctuationOrder() {
    // Letters with marks among their plain letters (the Turkish ones apart), typographic punctuation
    // with its typewriter form, other punctuation before the letters, other alphabets after Z.
    const QStringList ordered =
        QString::fromUtf8("1. SOKAK|«KALE» SOKAK|A-B SOKAK|A–B SOKAK|AKASYA|ÂŞIK VEYSEL SOKAK|"
                          "ATA|BAR|BÄR|BAT|CAFE|CAFÉ|CAFER|ÇAM|ÉCOLE|EDA|HAKİM SOKAK|"
                          "HÂKİM SOKAK|HAL|IŞIK|İLK|ÎMAN|İNÖNÜ|KAR SOKAK|KAR\u00A0SOKAK|"
                          "KARAKOL|O'NUN|O’NUN|OBA|ÖRNEK|ÛMRAN|UZUN|ÜMİT|ZEYTİN|ΩMEGA")
            .split(u'|');
    // Pairs such as CAFE and CAFÉ, or O'NUN with either apostrophe, have equal weights letter by
    // letter. std::sort promises no order for elements that compare equal, so the fixed order
    // expected here needs compareTurkish to tell such pairs apart in the end. The mark decides
    // only after the letters: BÄR stands between BAR and BAT because R against T comes first.
    QStringList shuffled = ordered;
    std::reverse(shuffled.begin(), shuffled.end());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const QString& a, const QString& b) { return cmp(a, b) < 0; });
    QCOMPARE(shuffled, ordered);
}

// The order and the pattern matching take every character in the same comparison form: two
// characters weigh the same exactly when one matches the other.
void TestTurkish::oneRuleForOrderAndMatch() {
    // Starts at 1, so the NUL character is left out. Control characters and unassigned code points
    // below 0x3100 are tried as well.
    for (char32_t c = 1; c < 0x3100; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const char32_t f = foldForComparison(c);
        // Folding a second time must change nothing. Otherwise text that was folded already could
        // compare differently from text folded once.
        QCOMPARE(foldForComparison(f), f);
        // Sorting must give a character the weight of its folded form; é and E, for example, have
        // to land in the same place.
        QCOMPARE(collationWeight(c), collationWeight(f));
        const QString text = QString::fromUcs4(&c, 1);
        const QString folded = QString::fromUcs4(&f, 1);
        // jetLiteral is needed because the loop also reaches the pattern characters. A bare *
        // would match any text and prove nothing, while [*] matches just the star. The match is
        // tried both ways, with the folded form as pattern and then as text.
        QVERIFY2(jetLike(jetLiteral(folded), text), qPrintable(text));
        QVERIFY2(jetLike(jetLiteral(text), folded), qPrintable(text));
    }
    // Turkish letters are letters of their own in both.
    const QStringList turkish = QString::fromUtf8("Ç Ğ İ Ö Ş Ü ç ğ i ö ş ü").split(u' ');
    // Entry i here is the letter that entry i of the Turkish list must stay apart from. The dotted
    // pairs cross the usual case rule: İ stands against I, and i against ı.
    const QStringList plain = QString::fromUtf8("C G I O S U c g ı o s u").split(u' ');
    for (qsizetype i = 0; i < turkish.size(); ++i) {
        QVERIFY(collationWeight(turkish[i].at(0).unicode()) != collationWeight(plain[i].at(0).unicode()));
        // A one-letter pattern without a star has to match the whole text, so this compares
        // exactly one letter with another, in both directions.
        QVERIFY(!jetLike(turkish[i], plain[i]));
        QVERIFY(!jetLike(plain[i], turkish[i]));
    }
    // One string that mixes the foldings: i becomes İ, â becomes A, Î becomes İ, the curly
    // apostrophe and the en dash take their typewriter forms, the no-break space becomes a blank
    // and é becomes E. Ü and Ç keep their marks.
    QCOMPARE(foldForComparison(QStringLiteral("hâkim’in ÎMAN–ÜÇ\u00A0é")),
             QStringLiteral("HAKİM'İN İMAN-ÜÇ E"));
}

// Each row gives two texts and the exact result of comparing the first with the second. The plain
// string literals reach the QString columns as UTF-8, which Qt Test decodes, so this source file
// has to stay UTF-8.
void TestTurkish::compare_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("Ç after C") << "CUMHURİYET"
                               << "ÇAMLIK" << -1;
    QTest::newRow("Ç before D") << "ÇINAR"
                                << "DERE" << -1;
    QTest::newRow("dotless before dotted") << "IŞIK"
                                           << "İNÖNÜ" << -1;
    QTest::newRow("İ before J") << "İZMİR"
                                << "JANDARMA" << -1;
    QTest::newRow("Ö after O") << "OKUL"
                               << "ÖRNEK" << -1;
    QTest::newRow("Ş after S") << "SU"
                               << "ŞEHİR" << -1;
    QTest::newRow("Ü after U, before V") << "ÜNİVERSİTE"
                                         << "VALİ" << -1;
    QTest::newRow("Ğ after G") << "GÜL"
                               << "ĞA" << -1;
    QTest::newRow("prefix first") << "KAR"
                                  << "KARAKOL" << -1;
    // The first three letters agree, so the fourth character decides: a blank against A.
    QTest::newRow("blank before letter") << "KAR SOKAK"
                                         << "KARAKOL" << -1;
    QTest::newRow("digit before letter") << "1. SOKAK"
                                         << "A SOKAK" << -1;
    // The only row whose first text comes later. The i and İ have to count as equal, as do the
    // other letters, so that the final b against A decides and gives 1.
    QTest::newRow("case-insensitive i") << "istanbul b"
                                        << "İSTANBUL A" << 1;
    QTest::newRow("case-insensitive ı, then before İ") << "ılık"
                                                       << "İLK" << -1;
    QTest::newRow("equal") << "ŞİŞLİ"
                           << "ŞİŞLİ" << 0;
    QTest::newRow("quote orders as punctuation") << "O'NUN"
                                                 << "OBA" << -1;
}

// The swapped call must give the opposite sign, which std::sort relies on. The value itself is
// compared, so the result has to be exactly -1, 0 or 1; a -2 would fail.
void TestTurkish::compare() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    QCOMPARE(cmp(a, b), sign);
    QCOMPARE(cmp(b, a), -sign);
}

// A pattern has to cover the whole text. The rows use * for any run of characters, even an empty
// one, ? for one character, # for one digit, and brackets for one character out of a set, with a
// hyphen for a range and ! to negate it.
void TestTurkish::like_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("match");
    QTest::newRow("prefix") << "K*"
                            << "KARAKOL SOKAK" << true;
    QTest::newRow("prefix misses") << "K*"
                                   << "AKARSU" << false;
    QTest::newRow("prefix is the whole text") << "K*"
                                              << "K" << true;
    // The ? must take one character, and after KA none is left; the star behind it cannot make up
    // for that.
    QTest::newRow("prefix longer than the text") << "KA?*"
                                                 << "KA" << false;
    // The bytes FF and FE are not valid UTF-8, so Qt decodes them to replacement characters. The
    // star still has to accept them after the KA prefix.
    QTest::newRow("prefix before an unreadable tail") << "KA*"
                                                      << "KA\xff\xfe" << true;
    QTest::newRow("star then prefix") << "*K*"
                                      << "AK" << true;
    // The rows from here to the lower-case ones keep the Turkish letters apart in both directions.
    // A plain search for C must not bring up names with Ç, though case is ignored and other marks
    // are dropped.
    QTest::newRow("Ç is not C") << "C*"
                                << "ÇINAR" << false;
    QTest::newRow("Ç prefix") << "Ç*"
                              << "ÇINAR" << true;
    QTest::newRow("I is not İ") << "I*"
                                << "İNÖNÜ" << false;
    QTest::newRow("İ is not I") << "İ*"
                                << "IŞIK" << false;
    QTest::newRow("lower i is İ") << "*i*"
                                  << "İNÖNÜ" << true;
    QTest::newRow("lower ı is I") << "*ı*"
                                  << "IŞIK" << true;
    QTest::newRow("lower ı is not İ") << "ı*"
                                      << "İNÖNÜ" << false;
    QTest::newRow("lower ç ş ğ") << "*çağ*"
                                 << "ÇAĞLAYAN" << true;
    QTest::newRow("text lower too") << "ŞİŞE"
                                    << "şişe" << true;
    QTest::newRow("anywhere") << "*SOK*"
                              << "ÇINAR SOKAK" << true;
    QTest::newRow("empty term") << "**"
                                << "HER ŞEY" << true;
    // A lone star also accepts an empty text, so a pattern without a restriction keeps places
    // whose name is empty.
    QTest::newRow("empty text") << "*"
                                << "" << true;
    QTest::newRow("one char") << "K?R"
                              << "KAR" << true;
    QTest::newRow("one char not two") << "K?R"
                                      << "KAAR" << false;
    QTest::newRow("digit") << "#. SOKAK"
                           << "5. SOKAK" << true;
    QTest::newRow("digit not letter") << "#. SOKAK"
                                      << "A. SOKAK" << false;
    QTest::newRow("set") << "[ABC]*"
                         << "BAHÇE" << true;
    QTest::newRow("range") << "[A-D]*"
                           << "DERE" << true;
    // DERE begins with D, which lies inside the range A to D, so the negated set refuses it.
    QTest::newRow("negated set") << "[!A-D]*"
                                 << "DERE" << false;
    // A pattern character inside brackets stands for itself. This is the form jetLiteral produces,
    // so these rows and those of literal_data() depend on each other.
    QTest::newRow("literal star") << "*[*]*"
                                  << "A*B" << true;
    QTest::newRow("literal star misses") << "*[*]*"
                                         << "AB" << false;
    QTest::newRow("literal question") << "*[?]"
                                      << "NE?" << true;
    QTest::newRow("literal hash") << "[#]1"
                                  << "#1" << true;
    // The second bracket is the only member of the set, so an opening bracket does not need any
    // other escape.
    QTest::newRow("literal bracket") << "[[]*"
                                     << "[EK]" << true;
    QTest::newRow("quote is ordinary") << "*O'N*"
                                       << "O'NUN SOKAĞI" << true;
    // The stars have to retry. In AABXAB the first star takes A, AB follows, the second star takes
    // X and the last AB ends the text. A first star that kept all of AABX would leave just one AB
    // for two.
    QTest::newRow("backtracking") << "*AB*AB"
                                  << "AABXAB" << true;
    // Without a closing bracket there is no set, so the opening bracket counts as an ordinary
    // character and the pattern matches itself.
    QTest::newRow("unclosed bracket literal") << "[A"
                                              << "[A" << true;
    QTest::newRow("letter A finds Â") << "A*"
                                      << "ÂŞIK VEYSEL SOKAK" << true;
    // Î belongs to the dotted İ and not to the dotless I, the same choice that sorts ÎMAN between
    // İLK and İNÖNÜ. Likewise Û belongs to U and not to Ü.
    QTest::newRow("Î under İ") << "İ*"
                               << "ÎMAN SOKAK" << true;
    QTest::newRow("Î not under I") << "I*"
                                   << "ÎMAN SOKAK" << false;
    QTest::newRow("Û under U") << "U*"
                               << "ÛMRAN SOKAK" << true;
    QTest::newRow("Û not under Ü") << "Ü*"
                                   << "ÛMRAN SOKAK" << false;
    QTest::newRow("plain finds circumflex") << "*HAKİM*"
                                            << "HÂKİM SOKAK" << true;
    QTest::newRow("circumflex finds plain") << "*HÂKİM*"
                                            << "HAKİM SOKAK" << true;
    QTest::newRow("lower-case circumflex") << "*hâkim*"
                                           << "HAKİM SOKAK" << true;
    // The ? stands for İ, which takes two bytes in UTF-8, so matching has to go by characters and
    // not by bytes. Folding must also work in a pattern with a wildcard in its middle, not just in
    // a simple prefix.
    QTest::newRow("circumflex in a general pattern") << "HAK?M*"
                                                     << "HÂKİM SOKAK" << true;
    QTest::newRow("É is E") << "*CAFE*"
                            << "CAFÉ SOKAK" << true;
    QTest::newRow("Ä is A") << "B?R"
                            << "BÄR" << true;
    QTest::newRow("typographic apostrophe") << "*O'NUN*"
                                            << "O’NUN SOKAĞI" << true;
    QTest::newRow("typewriter apostrophe") << "*O’NUN*"
                                           << "O'NUN SOKAĞI" << true;
    QTest::newRow("no-break space") << "*KAR SOKAK*"
                                    << "KAR\u00A0SOKAK" << true;
    QTest::newRow("en dash") << "*A-B*"
                             << "A–B SOKAK" << true;
    QTest::newRow("S is not Ş") << "S*"
                                << "ŞEHİR" << false;
    QTest::newRow("G is not Ğ") << "*G*"
                                << "ĞA" << false;
    QTest::newRow("O is not Ö") << "*O*"
                                << "ÖRNEK" << false;
    QTest::newRow("U is not Ü") << "*U*"
                                << "ÜMİT" << false;
    // Ranges follow the alphabet and not the code points: Ç has a higher code than D, yet it lies
    // between C and D. The next row is the counterpart, where a range ending at C stops just
    // before Ç.
    QTest::newRow("range in alphabet order") << "[C-D]*"
                                             << "ÇINAR" << true;
    QTest::newRow("range ends before Ç") << "[A-C]*"
                                         << "ÇINAR" << false;
}

void TestTurkish::like() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, match);
    QCOMPARE(jetLike(pattern, text), match);
}

// Each row gives a text and the exact pattern that finds it literally.
void TestTurkish::literal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain") << "ÇINAR"
                           << "ÇINAR";
    // The four characters *, ?, # and [ are each wrapped in brackets. The closing bracket stays as
    // it is, because outside a set it has no special meaning.
    QTest::newRow("all four") << "a*b?c#d[e]"
                              << "a[*]b[?]c[#]d[[]e]";
    QTest::newRow("quote unchanged") << "O'NUN"
                                     << "O'NUN";
}

void TestTurkish::literal() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QCOMPARE(jetLiteral(text), pattern);
    // Whatever the escaping looks like, the text must still match its own pattern; this ties
    // jetLiteral to the reading of patterns in jetLike.
    QVERIFY(jetLike(jetLiteral(text), text));
}

void TestTurkish::leading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::newRow("1500") << "1500" << qint64(1500);
    // Empty text gives 0, as does text without a number in front, so a caller cannot tell either
    // from a written 0 by the result alone.
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("leading zeros") << "005" << qint64(5);
    QTest::newRow("negative") << "-15" << qint64(-15);
    // Reading stops at the first character that does not belong to the number, so 1005abc gives
    // 1005 rather than an error.
    QTest::newRow("trailing text") << "1005abc" << qint64(1005);
    QTest::newRow("no number") << "abc" << qint64(0);
    QTest::newRow("leading blank") << " 17" << qint64(17);
    // The digits go far beyond the range of qint64, and the result stays at the largest value
    // instead of wrapping round to some unrelated number.
    QTest::newRow("saturates") << "99999999999999999999999" << std::numeric_limits<qint64>::max();
}

void TestTurkish::leading() {
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(leadingNumber(text), number);
    // Does not depend on the row; it checks the opposite direction, from number to text, with the
    // minus sign kept.
    QCOMPARE(decimalText(-15), QStringLiteral("-15"));
}

// The statements are compared character by character, so the trailing blanks, the blank after some
// equals signs and the lower-case order by are all part of the expected result. Tidying them up
// here or in the library breaks the match.
void TestTurkish::statementTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    using namespace statements;
    QTest::newRow("1") << allPlaces().text << "SELECT * FROM konum order by konad";
    QTest::newRow("2") << placesOnSheet(1500).text
                       << "SELECT * FROM konum WHERE konres= 1500 order by konad ";
    // The letter goes between the quotes with a star behind it, which makes it a prefix pattern of
    // the kind like_data() tests.
    QTest::newRow("3") << placesByLetter(QStringLiteral("Ç")).text
                       << QString::fromUtf8("SELECT * FROM konum WHERE konad LIKE 'Ç*' order by konad");
    QTest::newRow("5") << overviewSheet().text << "SELECT * FROM hrt WHERE sno=1500 ";
    // Asking for sheet 1500 by number must give the same text as overviewSheet().
    QTest::newRow("6 for 1500 equals 5") << sheet(1500).text << "SELECT * FROM hrt WHERE sno=1500 ";
    QTest::newRow("7 negative") << sheet(-15).text << "SELECT * FROM hrt WHERE sno=-15 ";
    QTest::newRow("11") << placeByNumber(QStringLiteral("17")).text << "SELECT * FROM konum WHERE konno= 17";
    QTest::newRow("12") << placesByNumberDescending().text << "SELECT * FROM konum order by konno desc ";
    QTest::newRow("13") << QString::fromLatin1(placeTable) << "konum";
    // Deleting carries two forms. The text keeps the star after DELETE, while the query in the
    // next row leaves it out; the rest, down to the trailing blank, is the same.
    QTest::newRow("14") << deletePlace(17).text << "DELETE * FROM konum WHERE konno=17 ";
    QTest::newRow("14 engine form") << deletePlace(17).query << "DELETE FROM konum WHERE konno=17 ";
}

void TestTurkish::statementTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The pair i and ı is the reason for a separate function: i must become İ and ı must become I,
// whereas QString::toUpper turns both into I.
void TestTurkish::upper() {
    QCOMPARE(turkishUpper(QStringLiteral("iğne ılık çağ şişe öğün kümes")),
             QStringLiteral("İĞNE ILIK ÇAĞ ŞİŞE ÖĞÜN KÜMES"));
}

// Each row gives a name as it may arrive and the form to be kept. A letter followed by a combining
// mark becomes the single composed letter, so that names that look alike also compare alike.
void TestTurkish::normalizedNames_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("kept");
    QTest::newRow("composed stays") << QStringLiteral("ÇINAR İĞDE") << QStringLiteral("ÇINAR İĞDE");
    QTest::newRow("C and a cedilla") << QStringLiteral("C\u0327INAR") << QStringLiteral("ÇINAR");
    QTest::newRow("every Turkish letter decomposed")
        << QStringLiteral("c\u0327 g\u0306 I\u0307 o\u0308 s\u0327 u\u0308 a\u0302")
        << QStringLiteral("ç ğ İ ö ş ü â");
    // Unicode has no composed form for i with a second dot, so ordinary composition would leave
    // the mark standing. Here it is dropped, since i already has its dot; upper-casing would
    // otherwise give İ with another dot above it.
    QTest::newRow("i and a dot above") << QStringLiteral("i\u0307ğde") << QStringLiteral("iğde");
    QTest::newRow("İ and a dot above") << QStringLiteral("İ\u0307ĞDE") << QStringLiteral("İĞDE");
    // The mark is dropped only where the letter has a dot already. After the digit 7 it carries
    // meaning of its own and stays.
    QTest::newRow("a dot above elsewhere stays") << QStringLiteral("7\u0307") << QStringLiteral("7\u0307");
}

void TestTurkish::normalizedNames() {
    QFETCH(QString, given);
    QFETCH(QString, kept);
    QCOMPARE(karvelo::mapdb::normalizedName(given), kept);
    QCOMPARE(karvelo::mapdb::turkishUpper(karvelo::mapdb::normalizedName(given)),
             karvelo::mapdb::turkishUpper(kept)); // no doubled dot after upper-casing
}

// Creates a main() without an application object, as these tests need no event loop. The member
// functions defined further down are still found, because the class has declared them. The moc
// file is included at the end since a class with Q_OBJECT in a .cpp file needs its generated code
// there.
QTEST_APPLESS_MAIN(TestTurkish)
void TestTurkish::forgivingRanks_data() {
    // The rank in each stage as "terms not found as whole words + slips", "-" not found.
    QTest::addColumn<QString>("terms");
    // Every row gives the typed terms, one name, and the result expected in the first and in the
    // second stage. Where the first stage finds the name, the second gives the same rank.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("slip");
    QTest::newRow("Turkish letters plain") << "ataturk"
                                           << "ATATÜRK BULVARI"
                                           << "0+0"
                                           << "0+0";
    // Unlike in jetLike, the dotted and dotless i count as the same letter here, and Ö counts as
    // O, so this is a full match without a slip.
    QTest::newRow("typed İ for I") << "KADİKOY"
                                   << "KADIKÖY"
                                   << "0+0"
                                   << "0+0";
    QTest::newRow("typed I for İ") << "ISTIKLAL"
                                   << "İSTİKLAL CADDESİ"
                                   << "0+0"
                                   << "0+0";
    QTest::newRow("marks fold as before") << "hakim"
                                          << "HÂKİM SOKAK"
                                          << "0+0"
                                          << "0+0";
    // CADESI lacks one D of CADDESİ. A term found through a slip is not a whole word either, so it
    // adds one to both numbers and gives 1+1.
    QTest::newRow("letter left out") << "CADESI"
                                     << "İSTİKLAL CADDESİ"
                                     << "-"
                                     << "1+1";
    QTest::newRow("letter too many") << "CADDDESI"
                                     << "İSTİKLAL CADDESİ"
                                     << "-"
                                     << "1+1";
    QTest::newRow("letter wrong") << "CADDASI"
                                  << "İSTİKLAL CADDESİ"
                                  << "-"
                                  << "1+1";
    // Two neighbouring letters in the wrong order, SE for ES, cost one slip and not two.
    QTest::newRow("neighbours swapped") << "CADDSEI"
                                        << "İSTİKLAL CADDESİ"
                                        << "-"
                                        << "1+1";
    QTest::newRow("first letter wrong") << "XSTIKLAL"
                                        << "İSTİKLAL"
                                        << "-"
                                        << "1+1";
    // SOKAKX is SOKAK with one letter too many at its end, so the extra letter has to be allowed
    // there too and not only inside the word.
    QTest::newRow("last letter left out") << "SOKAKX"
                                          << "KARAKOL SOKAK"
                                          << "-"
                                          << "1+1";
    // One term may contain one slip at most. Even against the beginning CADDES, the term CADSEU
    // has two wrong letters.
    QTest::newRow("two slips in one term") << "CADSEU"
                                           << "İSTİKLAL CADDESİ"
                                           << "-"
                                           << "-";
    // A term of three letters has to match exactly, as a single change would make it fit far too
    // many names. From four letters on, as GULL in the next row shows, one slip is allowed.
    QTest::newRow("three letters never slip") << "GIL"
                                              << "GÜL SOKAK"
                                              << "-"
                                              << "-";
    QTest::newRow("four letters slip") << "GULL"
                                       << "GÜL SOKAK"
                                       << "-"
                                       << "1+1";
    // The limit of one slip holds for each term and not for the whole search, and the numbers add
    // up: two terms with 1+1 each give 2+2.
    QTest::newRow("two terms each a slip") << "ISTKLAL CADESI"
                                           << "İSTİKLAL CADDESİ"
                                           << "-"
                                           << "2+2";
    QTest::newRow("one term exact, one a slip") << "ISTIKLAL CADESI"
                                                << "İSTİKLAL CADDESİ"
                                                << "-"
                                                << "1+1";
    // As a wildcard the star would find SOKAK. Here it is an ordinary character, and the term is
    // too short for a slip. In the next row the star in SO*AK simply counts as one wrong letter.
    QTest::newRow("pattern characters plain") << "S*K"
                                              << "SOKAK"
                                              << "-"
                                              << "-";
    QTest::newRow("star as a wrong letter") << "SO*AK"
                                            << "SOKAK"
                                            << "-"
                                            << "1+1";
    QTest::newRow("bracket as itself") << "[KOSE]"
                                       << "[KÖŞE] BÜFE"
                                       << "0+0"
                                       << "0+0";
    // Abbreviations, with or without their dot, and the words they stand for.
    QTest::newRow("cd for CADDESİ") << "ataturk cd"
                                    << "ATATÜRK CADDESİ"
                                    << "0+0"
                                    << "0+0";
    QTest::newRow("cd. for CADDE") << "cd. ataturk"
                                   << "ATATÜRK CADDE"
                                   << "0+0"
                                   << "0+0";
    QTest::newRow("cad for CADDESİ") << "istiklal cad"
                                     << "İSTİKLAL CADDESİ"
                                     << "0+0"
                                     << "0+0";
    // The letters are found, but inside a longer word, so the term counts as not being a whole
    // word and gives 1+0 without a slip.
    QTest::newRow("CADD inside a word") << "CADD"
                                        << "XCADDESİ"
                                        << "1+0"
                                        << "1+0";
    QTest::newRow("sk for SOKAĞI") << "sk"
                                   << "GÜL SOKAĞI"
                                   << "0+0"
                                   << "0+0";
    // The result 0+0 in the first stage shows that SOKK is known as an abbreviation; as a mistyped
    // SOKAK it would give 1+1, and only in the second stage.
    QTest::newRow("sokk for SOKAK") << "SOKK"
                                    << "GÜL SOKAK"
                                    << "0+0"
                                    << "0+0";
    QTest::newRow("blv for BULVARI") << "ataturk blv."
                                     << "ATATÜRK BULVARI"
                                     << "0+0"
                                     << "0+0";
    QTest::newRow("mh for MAHALLESİ") << "cumhuriyet mh."
                                      << "CUMHURİYET MAHALLESİ"
                                      << "0+0"
                                      << "0+0";
    QTest::newRow("meyd for MEYDANI") << "meyd"
                                      << "TAKSİM MEYDANI"
                                      << "0+0"
                                      << "0+0";
    QTest::newRow("çık for ÇIKMAZI") << "çık"
                                     << "GÜL ÇIKMAZI"
                                     << "0+0"
                                     << "0+0";
    QTest::newRow("ckm for ÇIKMAZ") << "ckm"
                                    << "GÜL ÇIKMAZ"
                                    << "0+0"
                                    << "0+0";
    QTest::newRow("abbreviation as it stands") << "cd"
                                               << "ATATÜRK CD."
                                               << "0+0"
                                               << "0+0";
    QTest::newRow("no other street type") << "cd"
                                          << "ATATÜRK SOKAK"
                                          << "-"
                                          << "-";
    // An abbreviation finds its full word only when the name spells it correctly. SOAKK has two
    // letters swapped and stays unfound even in the second stage.
    QTest::newRow("the word never slips") << "sk"
                                          << "GÜL SOAKK"
                                          << "-"
                                          << "-";
    // Marks count as a blank or as nothing.
    QTest::newRow("blank for a dot") << "f sultan"
                                     << "F.SULTAN MEHMET SOKAK"
                                     << "0+0"
                                     << "0+0";
    QTest::newRow("dot as typed") << "f.sultan"
                                  << "F.SULTAN MEHMET SOKAK"
                                  << "0+0"
                                  << "0+0";
    QTest::newRow("dot and blank") << "f. sultan"
                                   << "F.SULTAN MEHMET SOKAK"
                                   << "0+0"
                                   << "0+0";
    QTest::newRow("dot typed, none in the name") << "1.sokak"
                                                 << "1 SOKAK"
                                                 << "0+0"
                                                 << "0+0";
    QTest::newRow("number and abbreviation") << "1. sk"
                                             << "1. SOKAK"
                                             << "0+0"
                                             << "0+0";
    // The 1 is found only inside 21, which adds one, while SOKAK is a whole word and adds nothing,
    // so the sum is 1+0.
    QTest::newRow("number inside a number") << "1 sokak"
                                            << "21. SOKAK"
                                            << "1+0"
                                            << "1+0";
    QTest::newRow("hyphen") << "sisli-mecidiyekoy"
                            << "ŞİŞLİ MECİDİYEKÖY YOLU"
                            << "0+0"
                            << "0+0";
    // The apostrophe splits the input into O and NEIL. Both are found inside ONEIL but neither is
    // a whole word, hence 2+0.
    QTest::newRow("apostrophe") << "o'neil"
                                << "ONEIL SOKAK"
                                << "2+0"
                                << "2+0";
    // A mark in the name that was not typed is not skipped for free: the dot between F and SULTAN
    // costs a slip, so only the second stage finds it.
    QTest::newRow("mark left out in the name") << "fsultan"
                                               << "F.SULTAN"
                                               << "-"
                                               << "1+1";
    // Every word a term, in any order.
    QTest::newRow("three words") << "15 temmuz köprüsü"
                                 << "15 TEMMUZ ŞEHİTLER KÖPRÜSÜ"
                                 << "0+0"
                                 << "0+0";
    QTest::newRow("words in another order") << "köprüsü temmuz"
                                            << "15 TEMMUZ ŞEHİTLER KÖPRÜSÜ"
                                            << "0+0"
                                            << "0+0";
    // All terms have to be found. YOLU has no counterpart in the name, and the three words that do
    // fit cannot make up for it.
    QTest::newRow("one word missing") << "15 temmuz köprü yolu"
                                      << "15 TEMMUZ ŞEHİTLER KÖPRÜSÜ"
                                      << "-"
                                      << "-";
    QTest::newRow("a word inside another") << "temmuz kopru"
                                           << "15 TEMMUZ ŞEHİTLER KÖPRÜSÜ"
                                           << "1+0"
                                           << "1+0";
    QTest::newRow("a word with a slip") << "temmuz koprsu"
                                        << "15 TEMMUZ ŞEHİTLER KÖPRÜSÜ"
                                        << "-"
                                        << "1+1";
    // The ninth word does not occur in the name, yet the match is complete, so words are ignored
    // from the ninth on at the latest. This keeps a long input from growing the work without
    // limit.
    QTest::newRow("words past the bound") << "a b c d e f g h yokyok"
                                          << "A B C D E F G H"
                                          << "0+0"
                                          << "0+0";
    // A capital I as typed on a Turkish keyboard.
    QTest::newRow("capital dotless I") << "Istiklal"
                                       << "İSTİKLAL CADDESİ"
                                       << "0+0"
                                       << "0+0";
    // Put together in pieces because a NUL inside a plain literal would end the text early. With
    // five characters, one of them wrong, it would otherwise pass as a slip of SOKAK; the NUL must
    // rule it out in both stages.
    QTest::newRow("NUL finds nothing") << QStringLiteral("SOK") + QChar(0) + u'K' << "SOKAK"
                                       << "-"
                                       << "-";
}

// Runs the same terms and name through both stages, with 1 as the second Matcher argument for the
// plain column and 2 for the slip column.
void TestTurkish::forgivingRanks() {
    QFETCH(QString, terms);
    QFETCH(QString, name);
    QFETCH(QString, plain);
    QFETCH(QString, slip);
    // Turns the notation of the table into the number that rank() returns: a lone hyphen becomes
    // -1 for not found, and 1+0 becomes rankOf(1, 0). Going through rankOf keeps the table
    // independent of how the two counts are packed together.
    const auto rank = [](const QString& given) {
        return given == u'-'
                   ? -1
                   : forgiving::rankOf(given.section(u'+', 0, 0).toInt(), given.section(u'+', 1).toInt());
    };
    // Held in a variable because both rank() calls below receive only a pointer to these bytes and
    // their length.
    const QByteArray utf8 = name.toUtf8();
    QCOMPARE(forgiving::Matcher({terms}, 1).rank({utf8.constData(), size_t(utf8.size())}), rank(plain));
    QCOMPARE(forgiving::Matcher({terms}, 2).rank({utf8.constData(), size_t(utf8.size())}), rank(slip));
}

#include "test_turkish.moc"
