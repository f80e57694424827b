// The pure pieces of the atlas tool: reading a list of places, the review of an atlas's content, and the
// grid a scan is cut into.
#include "atlas/placescsv.h"
#include "atlas/review.h"
#include "atlas/sheetgrid.h"
#include "core/viewer/sheetnumber.h"
#include "sysinfo/cp1254.h"

#include <QTest>

#include <sys/resource.h>

using namespace karvelo::atlas;

namespace {

// Passed to readPlacesCsv as the name of the text being read. Findings and places are then
// expected to carry it in front of ", satır N", which csv() relies on to recover line numbers.
const QString kLabel = QStringLiteral("yerler.csv");

// Flattens places into strings, so that one QCOMPARE on lists checks number, name, sheet and point
// together. The where field is left out on purpose: it differs between a place built here and the
// same place read from a file.
QStringList placesText(const QList<PlaceEntry>& places) {
    QStringList out;
    for (const PlaceEntry& p : places) {
        // "|?" for a sheet left to the point, "@x,y" for the point.
        QString row = QStringLiteral("%1|%2|%3").arg(p.number).arg(p.name).arg(p.sheet);
        // A place without a given sheet prints its number too, so a row reads "1|A|0?@5,6": sheet
        // 0, left to the point at 5,6.
        if (!p.sheetGiven)
            row += QStringLiteral("?");
        if (p.point)
            row += QStringLiteral("@%1,%2").arg(p.point->x()).arg(p.point->y());
        out << row;
    }
    return out;
}

// Keeps only the severity letter and the place of each finding, as in "E yer 2", so the review
// rows do not depend on the wording of messages.
QStringList wheres(const QList<Finding>& findings) {
    QStringList out;
    for (const Finding& f : findings)
        out << (f.severity == Severity::Error ? QStringLiteral("E ") : QStringLiteral("W ")) + f.where;
    return out;
}

// "number|name|sheet" rows into places named "yer N".
QList<PlaceEntry> places(const QStringList& rows) {
    QList<PlaceEntry> out;
    for (const QString& row : rows) {
        // Each row needs its three fields, since p[1] and p[2] are read unchecked, and a name must
        // not contain "|".
        const QStringList p = row.split(u'|');
        PlaceEntry place;
        place.number = p[0].toLongLong();
        place.name = p[1];
        place.sheet = p[2].toLongLong();
        // Must match what the review rows expect: "2|B|102" is reported as "yer 2".
        place.where = QStringLiteral("yer ") + p[0];
        out.append(place);
    }
    return out;
}

// Builds sheets whose where is "pafta N", the form in which the review rows name a sheet in their
// expected findings.
QList<SheetEntry> sheets(const QList<qint64>& numbers) {
    QList<SheetEntry> out;
    for (qint64 n : numbers)
        out.append({n, QStringLiteral("pafta %1").arg(n)});
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named X_data first fills the table whose
// rows X then fetches one by one. Renaming one of such a pair without the other separates the test
// from its rows.
class TestAtlasInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void csv_data();
    void csv();
    void csvWrittenReadsBack();
    void csvRowsReadOneAtATime();
    void review_data();
    void review();
    void gridNumbersStepLikeTheProgram_data();
    void gridNumbersStepLikeTheProgram();
    void gridProblems_data();
    void gridProblems();
    void sizesFitThePrintedPage_data();
    void sizesFitThePrintedPage();
};

// The expected places are in the form placesText writes. The errors are line numbers as text, in
// the order reported, with "-" for a finding that names no line. The last column is the encoding
// the reader should say it used.
void TestAtlasInput::csv_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("errors"); // lines
    QTest::addColumn<int>("used");
    const int detect = int(TextEncoding::Detect), utf8 = int(TextEncoding::Utf8),
              cp1254 = int(TextEncoding::Windows1254);

    // With no number column, a place is numbered by its row after the header, from 1.
    QTest::newRow("comma, numbered in file order")
        << QByteArray("name,sheet\nÇINAR SOKAK,1005\nKARAKOL,905\n") << detect
        << QStringList{"1|ÇINAR SOKAK|1005", "2|KARAKOL|905"} << QStringList{} << utf8;
    QTest::newRow("semicolon, number column, any order and case")
        << QByteArray("Sheet;NUMBER;name\r\n1005;17;A\r\n905;3;B") << detect
        << QStringList{"17|A|1005", "3|B|905"} << QStringList{} << utf8;
    // Inside quotes a separator is plain text and a doubled quote stands for one. Blanks between
    // the closing quote and the next separator are allowed, as in the third row.
    QTest::newRow("quoted separator and doubled quote")
        << QByteArray("name,sheet\n\"A, B\",1\n\"O\"\"NEIL\",2\n\"C; D\" , 3\n") << detect
        << QStringList{"1|A, B|1", "2|O\"NEIL|2", "3|C; D|3"} << QStringList{} << utf8;
    QTest::newRow("unquoted blanks go, quoted ones stay")
        << QByteArray("name , sheet\n  A  , 1\n\" B \",2\n") << detect << QStringList{"1|A|1", "2| B |2"}
        << QStringList{} << utf8;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFname,sheet\nŞ,1\n") << detect
                                     << QStringList{"1|Ş|1"} << QStringList{} << utf8;
    // In Windows-1254 these Turkish letters are single high bytes that do not form valid UTF-8
    // here, which lets detection tell the two apart.
    QTest::newRow("Windows-1254 detected")
        << karvelo::sysinfo::encodeCp1254(u"name,sheet\nŞİŞLİ ığdır,1\n") << detect
        << QStringList{"1|ŞİŞLİ ığdır|1"} << QStringList{} << cp1254;
    QTest::newRow("Windows-1254 named")
        << QByteArray("name,sheet\nA\xDD,1\n") << cp1254 << QStringList{"1|Aİ|1"} << QStringList{} << cp1254;
    QTest::newRow("UTF-8 named, bytes are not")
        << QByteArray("name,sheet\nA,1\nB\xFD,2\n") << utf8 << QStringList{} << QStringList{"3"} << utf8;
    QTest::newRow("extra columns passed by")
        << QByteArray("note,name,sheet\nx,A,1\n") << detect << QStringList{"1|A|1"} << QStringList{} << utf8;
    QTest::newRow("blank rows skipped, lines still counted")
        << QByteArray("name,sheet\r\n\r\nA,1\r\n , \r\nB,x\r\n") << detect << QStringList{"1|A|1"}
        << QStringList{"5"} << utf8;
    QTest::newRow("header without sheet")
        << QByteArray("name,paper\nA,1\n") << detect << QStringList{} << QStringList{"1"} << utf8;
    QTest::newRow("Turkish header, any case") << QByteArray("NUMARA;Ad;PAFTA\n7;A;905\n") << detect
                                              << QStringList{"7|A|905"} << QStringList{} << utf8;
    // Both point fields empty means a place without a point, not an error.
    QTest::newRow("Turkish header in lower case, with points")
        << QByteArray("numara,ad,pafta,x,y\n3,A,905,10,20\n4,B,905,,\n") << detect
        << QStringList{"3|A|905@10,20", "4|B|905"} << QStringList{} << utf8;
    // "name" and "ad" are the same column, so this header is refused like one that repeats a name.
    QTest::newRow("one name in both tongues")
        << QByteArray("name,ad,sheet\nA,B,1\n") << detect << QStringList{} << QStringList{"1"} << utf8;
    QTest::newRow("x without y") << QByteArray("name,sheet,x\nA,1,5\n") << detect << QStringList{}
                                 << QStringList{"1"} << utf8;
    QTest::newRow("points: half, negative, fraction, text, too large")
        << QByteArray("name,sheet,x,y\nA,1,5,\nB,1,,6\nC,1,-1,2\nD,1,1.5,2\nE,1,3,y\nF,1,1,3000000000\n"
                      "G,1, 0 , 7 \n")
        << detect << QStringList{"7|G|1@0,7"} << QStringList{"2", "3", "4", "5", "6", "7"} << utf8;
    QTest::newRow("sheet left to the point") << QByteArray("ad,x,y\nA,5,6\nB,,\n") << detect
                                             << QStringList{"1|A|0?@5,6"} << QStringList{"3"} << utf8;
    QTest::newRow("sheet field empty beside a point")
        << QByteArray("name,sheet,x,y\nA,,5,6\nB,2,7,8\n") << detect << QStringList{"1|A|0?@5,6", "2|B|2@7,8"}
        << QStringList{} << utf8;
    QTest::newRow("header naming a column twice")
        << QByteArray("name,sheet,NAME\nA,1,B\n") << detect << QStringList{} << QStringList{"1"} << utf8;
    // Three fields, then one, against a header of two. Only those rows are dropped, and D keeps
    // its number 3 as the third row.
    QTest::newRow("field count differs") << QByteArray("name,sheet\nA,B,1\nC\nD,2\n") << detect
                                         << QStringList{"3|D|2"} << QStringList{"2", "3"} << utf8;
    QTest::newRow("unclosed quote") << QByteArray("name,sheet\nA,1\n\"B,2\nC,3\n") << detect
                                    << QStringList{"1|A|1"} << QStringList{"3"} << utf8;
    QTest::newRow("text after a closing quote") << QByteArray("name,sheet\n\"A\"x,1\nB,2\n") << detect
                                                << QStringList{"2|B|2"} << QStringList{"2"} << utf8;
    QTest::newRow("line break inside a quoted name") << QByteArray("name,sheet\n\"A\nB\",1\nC,2\n") << detect
                                                     << QStringList{"2|C|2"} << QStringList{"2"} << utf8;
    // Zero, empty, 3000000000 and negative numbers are refused, each on its own line. An empty
    // number is not filled in from the row order once the column exists.
    QTest::newRow("place numbers out of range or missing")
        << QByteArray("number,name,sheet\n0,A,1\n,B,1\n3000000000,C,1\n4,D,1\n-2,E,1\n") << detect
        << QStringList{"4|D|1"} << QStringList{"2", "3", "4", "6"} << utf8;
    QTest::newRow("sheet missing or no number") << QByteArray("name,sheet\nA,\nB,12a\nC,1005\n") << detect
                                                << QStringList{"3|C|1005"} << QStringList{"2", "3"} << utf8;
    // A file with valid multi-byte UTF-8 lines and lines that are not UTF-8 is mixed, whichever part is
    // larger: said for the file ("-"), then line by line for the smaller part; nothing is read.
    const QByteArray utf8Lines = QByteArray("ÇINAR SOKAK,1\nŞİŞLİ,2\nÖZ,3\n");
    // Each of these three lines has bytes that are not valid UTF-8, so each counts as a
    // Windows-1254 line in the mixes below.
    const QByteArray cp1254Lines = karvelo::sysinfo::encodeCp1254(u"ığdır,4\nİĞNE,5\nŞİŞ,6\n");
    QTest::newRow("UTF-8 with one pasted Windows-1254 line")
        << QByteArray("name,sheet\n") + utf8Lines + karvelo::sysinfo::encodeCp1254(u"ığdır,4\n") +
               QByteArray("ÜÇ,5\n")
        << detect << QStringList{} << QStringList{"-", "5"} << utf8;
    QTest::newRow("Windows-1254 outnumbering pasted UTF-8 lines")
        << QByteArray("name,sheet\n") + cp1254Lines + QByteArray("ÇINAR SOKAK,7\nA,8\nÖZ,9\n") + cp1254Lines
        << detect << QStringList{} << QStringList{"-", "5", "7"} << utf8;
    // A named encoding switches the check for a mix off. The UTF-8 bytes C3 87 of "Ç" then read as
    // the two Windows-1254 characters "Ã‡".
    QTest::newRow("mixed, Windows-1254 named: read whole as asked")
        << QByteArray("name,sheet\n") + cp1254Lines + QByteArray("Ç,7\n") << cp1254
        << QStringList{"1|ığdır|4", "2|İĞNE|5", "3|ŞİŞ|6", "4|Ã‡|7"} << QStringList{} << cp1254;
    // With UTF-8 named, there is no "-" finding about the file as a whole, only the lines that
    // fail to decode.
    QTest::newRow("mixed, UTF-8 named: the lines that are not")
        << QByteArray("name,sheet\n") + cp1254Lines + QByteArray("Ç,7\n") << utf8 << QStringList{}
        << QStringList{"2", "3", "4"} << utf8;
    // ASCII lines are no sign of UTF-8, so this is not a mix and is read as Windows-1254.
    QTest::newRow("ASCII and Windows-1254 only")
        << QByteArray("name,sheet\nA,1\n") + cp1254Lines << detect
        << QStringList{"1|A|1", "2|ığdır|4", "3|İĞNE|5", "4|ŞİŞ|6"} << QStringList{} << cp1254;
    // A long mix: a hundred lines named, then how many more.
    QByteArray longMix = "name,sheet\n";
    QStringList longMixErrors{"-"};
    // 130 pairs give 130 lines of each encoding, more than the 100 that are named one by one.
    for (int k = 0; k < 130; ++k) {
        longMix += "Ş,1\n" + karvelo::sysinfo::encodeCp1254(u"Ş,2\n");
        if (k < 100) // the Windows-1254 lines, as many as the UTF-8 ones
            longMixErrors << QString::number(2 * k + 3);
    }
    // The closing finding, which covers the 30 lines left over, names no line.
    longMixErrors << "-";
    QTest::newRow("long mix, named up to a bound")
        << longMix << detect << QStringList{} << longMixErrors << utf8;
    // C2 85 is U+0085 in UTF-8. The literal is split before "B" because B is a hexadecimal digit
    // and would otherwise be taken into the \x85 escape.
    QTest::newRow("C1 control character in a name")
        << QByteArray("name,sheet\nA\xC2\x85"
                      "B,1\nC,2\n")
        << detect << QStringList{"2|C|2"} << QStringList{"2"} << utf8;
    // The length is given because the text contains zero bytes, at which QByteArray would stop if
    // it measured the string itself. FF FE is the UTF-16 little-endian byte-order mark.
    QTest::newRow("UTF-16 refused") << QByteArray("\xFF\xFEn\0a\0", 6) << detect << QStringList{}
                                    << QStringList{"-"} << utf8;
}

void TestAtlasInput::csv() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, errors);
    QFETCH(int, used);
    Report report;
    const PlacesCsv csv = readPlacesCsv(bytes, TextEncoding(encoding), kLabel, report);
    QCOMPARE(placesText(csv.places), expected);
    QStringList lines;
    // The last word of "yerler.csv, satır 5" is the line number "5". A finding whose where has
    // another form becomes "-".
    for (const Finding& f : report.errors())
        lines << (f.where.startsWith(kLabel + QStringLiteral(", satır ")) ? f.where.section(u' ', -1)
                                                                          : QStringLiteral("-"));
    QCOMPARE(lines, errors);
    QCOMPARE(report.warningCount(), 0);
    // The encoding is compared only when places were read, so the value in the rows that expect
    // none has no effect.
    if (!csv.places.isEmpty())
        QCOMPARE(int(csv.encoding), used);
    for (const PlaceEntry& p : csv.places)
        QVERIFY(p.where.startsWith(kLabel + QStringLiteral(", satır ")));
}

void TestAtlasInput::csvWrittenReadsBack() {
    // The names cover what makes writing CSV hard: both separators, a double quote, an apostrophe,
    // and outer blanks, which survive reading only inside quotes. The numbers are out of order to
    // show that they come from the file and not from the row order.
    const QList<PlaceEntry> written =
        places({"7|ÇINAR SOKAK|1005", "3|A, B|905", "12|O\"NEIL|905", "4| KENAR |1500",
                "5|NOKTALI; VİRGÜL|905", "6|O'NUN SOKAĞI|906"});
    const QByteArray bytes = writePlacesCsv(written);
    QVERIFY(bytes.startsWith("number,name,sheet\r\n7,ÇINAR SOKAK,1005\r\n"));
    Report report;
    const PlacesCsv back = readPlacesCsv(bytes, TextEncoding::Detect, kLabel, report);
    QVERIFY(!report.hasErrors());
    QVERIFY(back.numbered);
    QCOMPARE(placesText(back.places), placesText(written));

    // With a point anywhere, every row has the two fields, empty where a place has none.
    QList<PlaceEntry> pointed = written;
    // The x of 0 checks that a point on the edge is written as "0" and not taken for a missing
    // one.
    pointed[1].point = QPoint(0, 12);
    const QByteArray withPoints = writePlacesCsv(pointed);
    QVERIFY(
        withPoints.startsWith("number,name,sheet,x,y\r\n7,ÇINAR SOKAK,1005,,\r\n3,\"A, B\",905,0,12\r\n"));
    // The same report is used again. It was free of errors after the first reading, so the check
    // below speaks for this one.
    const PlacesCsv pointedBack = readPlacesCsv(withPoints, TextEncoding::Detect, kLabel, report);
    QVERIFY(!report.hasErrors());
    QVERIFY(pointedBack.pointed);
    QCOMPARE(placesText(pointedBack.places), placesText(pointed));
}

// 16 MB of blank lines once took 2.3 GB: every row was kept before any was used. Read one at a time,
// they cost nothing beyond the text itself.
void TestAtlasInput::csvRowsReadOneAtATime() {
    QByteArray bytes = "name,sheet\n";
    bytes += QByteArray(16 << 20, '\n');
    bytes += "A,1\n";
    // ru_maxrss is the highest memory use so far and never falls. Taking it after the input is
    // built keeps the input's own 16 MB out of the difference.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Report report;
    const PlacesCsv csv = readPlacesCsv(bytes, TextEncoding::Detect, kLabel, report);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    QCOMPARE(placesText(csv.places), QStringList{"1|A|1"});
    QCOMPARE(csv.places.front().where, QStringLiteral("yerler.csv, satır %1").arg((16 << 20) + 2));
    // The text as UTF-16 is 32 MB; a kept list of rows would be far beyond this. Under AddressSanitizer
    // freed memory waits in its quarantine (256 MB) and every block carries red zones: the bound holds
    // for the real allocator only.
    const long grownKb = after.ru_maxrss - before.ru_maxrss;
#if !defined(__SANITIZE_ADDRESS__)
    // ru_maxrss counts in kilobytes on Linux, so the bound is 200 MB.
    QVERIFY2(grownKb < 200 * 1024, qPrintable(QString::number(grownKb)));
#else
    Q_UNUSED(grownKb);
#endif
}

void TestAtlasInput::review_data() {
    QTest::addColumn<QStringList>("placeRows");
    QTest::addColumn<QList<qint64>>("sheetNumbers");
    QTest::addColumn<QStringList>("found");
    // 101 is an ordinary sheet and 1500 the overview. Having both keeps the warning about a
    // missing overview out of the rows that test something else.
    const QList<qint64> two{101, 1500};
    const QString longest(255, u'Ş');

    QTest::newRow("sound") << QStringList{"1|A|101", "2|B|1500"} << two << QStringList{};
    // The bicycle takes two UTF-16 units, so the second name is 256 units long but 255 characters.
    // It passes, which shows that the limit counts code points and not QString::size().
    QTest::newRow("255 characters are allowed")
        << QStringList{"1|" + longest + "|101", "2|🚲" + QString(254, u'A') + "|101"} << two << QStringList{};
    QTest::newRow("empty name and a name too long")
        << QStringList{"1||101", "2|" + longest + "Ş|101"} << two << QStringList{"E yer 1", "E yer 2"};
    // U+3000 is a wide space and U+200B has no width, so the second name shows nothing. Blanks
    // around a visible letter, as in the sixth, are not an error.
    QTest::newRow("blank, invisible and control names, refused as build refuses them")
        << QStringList{"1|   |101",      "2|\u3000\u200B|101", "3|A\tB|101",
                       "4|A\u0085B|101", "5|A\nB|101",         "6|  A  |101"}
        << two << QStringList{"E yer 1", "E yer 2", "E yer 3", "E yer 4", "E yer 5"};
    QTest::newRow("place on a missing sheet")
        << QStringList{"1|A|101", "2|B|102"} << two << QStringList{"E yer 2"};
    QTest::newRow("repeated place number, reported at the second")
        << QStringList{"1|A|101", "1|B|101"} << two << QStringList{"E yer 1"};
    // The warning stands at the first of the two places, while A on sheet 1500 and B on sheet 101
    // raise nothing.
    QTest::newRow("same name twice on one sheet warns, on two sheets not")
        << QStringList{"1|A|101", "2|A|101", "3|A|1500", "4|B|101"} << two << QStringList{"W yer 1"};
    // Sheets 102 and 103 are both empty yet share one warning under "paftalar". Sheet 1500 has no
    // place either but is not counted.
    QTest::newRow("sheets with no place, the overview aside")
        << QStringList{"1|A|101"} << QList<qint64>{101, 102, 103, 1500} << QStringList{"W paftalar"};
    QTest::newRow("no overview") << QStringList{"1|A|101"} << QList<qint64>{101}
                                 << QStringList{"W pafta 1500"};
    QTest::newRow("sheet numbers out of range, twice, above the mosaic")
        << QStringList{"1|A|101", "2|B|1601", "3|C|12345"} << QList<qint64>{101, 101, 1601, 12345, 1500}
        << QStringList{"E pafta 101", "E pafta 12345", "W paftalar"};
}

void TestAtlasInput::review() {
    QFETCH(QStringList, placeRows);
    QFETCH(QList<qint64>, sheetNumbers);
    QFETCH(QStringList, found);
    Report report;
    reviewAtlas(places(placeRows), sheets(sheetNumbers), report);
    QStringList got = wheres(report.findings());
    // Both lists are sorted, so the order in which the review reports its findings is not part of
    // the test.
    got.sort();
    found.sort();
    QCOMPARE(got, found);
}

void TestAtlasInput::gridNumbersStepLikeTheProgram_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<QList<qint64>>("corners"); // top-left, top-right, bottom-left, bottom-right
    // A step right adds 1 and a step down adds 100: the fourth row starts at 101 + 3 * 100 = 401
    // and ends at 405.
    QTest::newRow("default first sheet") << 4 << 5 << qint64(101) << QList<qint64>{101, 105, 401, 405};
    QTest::newRow("three to four digits") << 3 << 2 << qint64(905) << QList<qint64>{905, 906, 1105, 1106};
    QTest::newRow("column 00 to 99") << 2 << 100 << qint64(100) << QList<qint64>{100, 199, 200, 299};
}

// The viewer's own neighbour() is the measure here: moving from a sheet in any direction must lead
// to the number the grid gave the sheet on that side.
void TestAtlasInput::gridNumbersStepLikeTheProgram() {
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(qint64, first);
    QFETCH(QList<qint64>, corners);
    using karvelo::viewer::Direction;
    // The scan is a whole multiple of the grid, so each part is exactly 40 x 30 and the source
    // rectangles can be checked without rounding.
    const SheetGrid grid = planGrid(QSize(columns * 40, rows * 30), rows, columns, first, printableSheet);
    QVERIFY(!gridProblem(grid.scan, rows, columns, first, printableSheet));
    QCOMPARE(grid.sheets.size(), rows * columns);
    // Sheets are stored row by row, so the one at row r and column c has index r * columns + c.
    QCOMPARE((QList<qint64>{grid.sheets.front().number, grid.sheets[columns - 1].number,
                            grid.sheets[(rows - 1) * columns].number, grid.sheets.back().number}),
             corners);
    for (const GridSheet& s : grid.sheets) {
        const QString text = QString::number(s.number);
        // Steps that would leave the grid are skipped, because no sheet there has a number to
        // compare with.
        if (s.column + 1 < columns)
            QCOMPARE(karvelo::viewer::neighbour(text, Direction::Right), grid.numberAt(s.row, s.column + 1));
        if (s.column > 0)
            QCOMPARE(karvelo::viewer::neighbour(text, Direction::Left), grid.numberAt(s.row, s.column - 1));
        if (s.row + 1 < rows)
            QCOMPARE(karvelo::viewer::neighbour(text, Direction::Down), grid.numberAt(s.row + 1, s.column));
        if (s.row > 0)
            QCOMPARE(karvelo::viewer::neighbour(text, Direction::Up), grid.numberAt(s.row - 1, s.column));
        // The parts cover the scan edge to edge, in reading order.
        QCOMPARE(s.source.x(), s.column * 40);
        QCOMPARE(s.source.y(), s.row * 30);
        QCOMPARE(s.source.size(), QSize(40, 30));
    }
}

void TestAtlasInput::gridProblems_data() {
    QTest::addColumn<QSize>("scan");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<QSize>("largest");
    QTest::addColumn<QString>("problem"); // a part of the one message expected; empty: none
    const QSize scan(4000, 3000);
    QTest::newRow("fine") << scan << 10 << 10 << qint64(101) << printableSheet << QString();
    QTest::newRow("no rows") << scan << 0 << 3 << qint64(101) << printableSheet
                             << QStringLiteral("Satır ve sütun sayısı en az 1 olmalı.");
    QTest::newRow("first sheet of two digits") << scan << 1 << 1 << qint64(99) << printableSheet
                                               << QStringLiteral("üç ya da dört basamaklı olmalı (100–9999)");
    // 195 to 199 fills five columns. A sixth would be 200, the number that belongs one row below
    // 100.
    QTest::newRow("columns run past 99") << scan << 1 << 6 << qint64(195) << printableSheet
                                         << QStringLiteral("6 sütun, 195 ile başlayan bir satıra sığmaz");
    QTest::newRow("columns end on 99") << scan << 1 << 5 << qint64(195) << printableSheet << QString();
    QTest::newRow("rows run past four digits")
        << scan << 2 << 1 << qint64(9901) << printableSheet
        << QStringLiteral(
               "2 satır ve 1 sütun, 9901 ile başlayınca dört basamağı aşar (son pafta 10001 olurdu)");
    // The rows would start at 1300, 1400 and 1500, and 1500 is kept for the overview. Starting
    // from 1301 instead gives 1501, which is why the next row is fine.
    QTest::newRow("a sheet would be the overview")
        << scan << 3 << 1 << qint64(1300) << printableSheet
        << QStringLiteral("Paftalardan biri 1500 numarasını alırdı");
    QTest::newRow("the overview column is not in the grid")
        << scan << 3 << 1 << qint64(1301) << printableSheet << QString();
    QTest::newRow("sheet larger than the viewer shows")
        << QSize(12000, 12000) << 1 << 1 << qint64(101) << QSize(6000, 6000)
        << QStringLiteral("program daha büyük bir paftayı göstermez");
    // One side over the limit is enough: 600 is acceptable and 9000 is not.
    QTest::newRow("sheet size too large") << scan << 1 << 1 << qint64(101) << QSize(9000, 600)
                                          << QStringLiteral("Pafta boyutu her kenarda 1 ile");
    QTest::newRow("parts too small")
        << QSize(100, 100) << 10 << 1 << qint64(101) << printableSheet
        << QStringLiteral("Tarama (100 × 100 piksel) 10 satır ve 1 sütuna bölünemeyecek kadar küçük");
}

// Each grid a user could ask for gets the one message that names what is wrong with it.
void TestAtlasInput::gridProblems() {
    QFETCH(QSize, scan);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(qint64, first);
    QFETCH(QSize, largest);
    QFETCH(QString, problem);
    const std::optional<QString> found = gridProblem(scan, rows, columns, first, largest);
    if (problem.isEmpty()) {
        // value_or is needed because found is empty when the check passes, and dereferencing it
        // would be undefined.
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
        return;
    }
    // Has to come before the next check, which dereferences found: QVERIFY returns from the test
    // when it fails.
    QVERIFY(found);
    QVERIFY2(found->contains(problem), qPrintable(*found));
}

void TestAtlasInput::sizesFitThePrintedPage_data() {
    QTest::addColumn<QSize>("scan");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QSize>("sheet");
    QTest::addColumn<QSize>("overview");
    // Each part is 2000 x 1500 and is limited by its height: 680 * 4 / 3 = 906.7, rounded to 907.
    // The whole scan has the same shape, so the overview gets the same size.
    QTest::newRow("large scan") << QSize(20000, 15000) << 10 << 10 << QSize(907, 680) << QSize(907, 680);
    // The parts, 3000 x 2000, are limited by width and become 1000 x 667. The overview shrinks the
    // whole 30000 x 2000 strip to 1000 x 67.
    QTest::newRow("wide") << QSize(30000, 2000) << 1 << 10 << QSize(1000, 667) << QSize(1000, 67);
    QTest::newRow("tall") << QSize(1000, 5000) << 5 << 1 << QSize(680, 680) << QSize(136, 680);
    // Parts of 300 x 300 already fit and are not enlarged, while the overview, made from the full
    // 1200 x 900, still has to shrink.
    QTest::newRow("small parts stay as they are")
        << QSize(1200, 900) << 3 << 4 << QSize(300, 300) << QSize(907, 680);
    QTest::newRow("smaller than a page") << QSize(600, 400) << 1 << 1 << QSize(600, 400) << QSize(600, 400);
}

// A sheet and the overview print at 96 pixels per inch from 10 mm left and 27 mm down on a landscape
// A4 page, 297 x 210 mm.
void TestAtlasInput::sizesFitThePrintedPage() {
    QFETCH(QSize, scan);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QSize, sheet);
    QFETCH(QSize, overview);
    const SheetGrid grid = planGrid(scan, rows, columns, defaultFirstSheet, printableSheet);
    QCOMPARE(grid.sheetSize, sheet);
    QCOMPARE(grid.overviewSize, overview);
    for (const QSize size : {grid.sheetSize, grid.overviewSize}) {
        // Pixels become millimetres at 25.4 / 96. The widest size above, 1000, ends at 10 + 264.6
        // = 274.6 mm, and the tallest, 680, at 27 + 179.9 = 206.9 mm.
        QVERIFY(10 + size.width() * 25.4 / 96 <= 297);
        QVERIFY(27 + size.height() * 25.4 / 96 <= 210);
    }
    // A larger size asked for is kept to; never larger than the part itself.
    QCOMPARE(planGrid(scan, rows, columns, defaultFirstSheet, QSize(8000, 8000)).sheetSize,
             QSize(scan.width() / columns, scan.height() / rows));
}

// Runs the tests without creating an application object, so code tested here must not need one.
// The .moc include after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestAtlasInput)
#include "test_atlasinput.moc"
