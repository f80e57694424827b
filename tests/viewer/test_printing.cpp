// Printing the sheet on show: the page checked from the PDF it makes, and once a real job through
// the system's print service when one is set up for the tests.
#include "support/uifixture.h"

#include "shell/form4.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/placemarker.h"
#include "widgets/textbox.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::platform::MessageBoxes;
using karvelo::shell::Form4;

namespace {

// What the program printed; nothing when it did not exit of itself in time.
QString run(const QString& program, const QStringList& args) {
    // Standard error is not passed on, so a tool that fails shows up in the callers as an empty or
    // short text. The tests that read image lists therefore check the number of lines before they
    // take a row.
    QProcess p;
    p.start(program, args);
    if (!exitedWithin(p, 30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Both coordinates grow from the top-left corner of the page, y downwards, so they compare
// directly with margins measured from that corner.
struct Word {
    QString text;
    double x;
    double y;
};

// Every word of the first page with the top-left of its box, in points.
QList<Word> words(const QString& pdf, QSizeF* page = nullptr) {
    // With -bbox pdftotext writes HTML that has a page element with its size and one word element
    // for each word; the closing "-" sends it to standard output, where run() collects it.
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    if (page) {
        // The first page element gives the size. Without a match the captures are empty and
        // convert to 0, so the size is 0 x 0 and the landscape check in page() fails instead of
        // passing by chance.
        const auto m = pageRe.match(html);
        *page = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    // Groups 1 and 2 are the left and top edges and group 3 is the text; the right and bottom
    // edges are matched but not kept. The text stays as the HTML has it, so an ampersand in a name
    // would come back as an entity.
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    QList<Word> out;
    // Matches come in the order of the HTML, which is what lets the tests take index 0 as the
    // heading and the following ones as the place's name.
    for (auto it = wordRe.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return out;
}

// A picture file whose header states a density of dpi dots per inch.
QByteArray withDensity(QSize size, const char* format, int dpi) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // QImage keeps its density in dots per metre and an inch is 0.0254 m: 72 becomes 2835, 200
    // becomes 7874 and 300 becomes 11811.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray bytes;
    // The buffer writes straight into the byte array, so the array holds the whole file once
    // save() has returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// 72 points and 25.4 mm both make an inch, so a millimetre is about 2.835 points and 15 mm are
// about 42.5.
constexpr double pointsPerMm = 72 / 25.4;
constexpr double marginMm = 5; // the test printer's printable area starts here

// A margin that is not zero lets the tests tell a position counted from the printable area from
// one counted from the paper's edge: the two differ by 5 mm, about 14 points, far more than the
// tolerances in page().
class MarginPdfPrinter : public PdfPrinterProvider {
public:
    std::unique_ptr<QPrinter> defaultPrinter() override {
        auto printer = PdfPrinterProvider::defaultPrinter();
        // The base can give no printer; that null goes on to the caller as it is, since there is
        // nothing to set margins on.
        if (printer)
            printer->setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                    QPageLayout::Millimeter);
        return printer;
    }
};

// A printer that is named but never comes, or comes writing where no file can be made.
class UnwritablePdfPrinter : public PdfPrinterProvider {
public:
    // Chooses the failure: false gives no printer at all, true gives one whose output file cannot
    // be opened.
    bool made = false;
    int asked = 0;
    std::unique_ptr<QPrinter> defaultPrinter() override {
        // Counted before the early return, so that both kinds of failure are counted.
        ++asked;
        if (!made)
            return nullptr;
        auto printer = PdfPrinterProvider::defaultPrinter();
        // The folder named here is not created, and a printer does not create it either, so
        // painting cannot begin. The name has to be set after the base has made the printer, to
        // replace the output chosen there.
        printer->setOutputFileName(folder() + QStringLiteral("/yok/olmayan-klasor/is.pdf"));
        return printer;
    }
};

} // namespace

// Qt Test runs the slots in the order declared, with initTestCase() first. Each test builds its
// own UiFixture, so messages, jobs and atlas changes do not carry over from one test to the next.
class TestPrinting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void noPictureAsksNothing();
    void noPrintsNothing();
    void noDefaultPrinter();
    void page();
    void zoomedPrintsTheSame();
    void everySheetAtOneScale();
    void markerAndCityPrinted();
    void printFailureTold_data();
    void printFailureTold();
    void realPrintService();

private:
    bool m_poppler = false;
};

void TestPrinting::initTestCase() {
    m_poppler = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
                !QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty();
    // A failure in initTestCase() keeps Qt Test from running the test functions. Without the
    // tools, run() would give empty texts and the page checks would fail with no hint of the
    // cause.
    QVERIFY2(m_poppler, "poppler-utils (pdftotext, pdfimages) are needed to read the printed page");
}

void TestPrinting::noPictureAsksNothing() {
    UiFixture f;
    Form4* w = f.main();
    w->sheetViewer().Image1->setPicture(QPixmap());
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    QVERIFY(f.messages.shown.isEmpty());
    // The printer's name is not read either: with no picture on show the click ends before the
    // question is put together.
    QCOMPARE(f.printer.nameReads, 0);
    QVERIFY(f.printer.jobs().isEmpty());
}

void TestPrinting::noPrintsNothing() {
    UiFixture f;
    Form4* w = f.main();
    // The answer is queued before the click, because the box is answered while the click is still
    // being handled.
    f.messages.answers = {MessageBoxes::Answer::No};
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    QCOMPARE(f.messages.texts(), QStringList{"VARSAYILAN YAZICI PDF-Deneme"});
    QCOMPARE(f.messages.shown.first().caption, QStringLiteral("MIRSOLVAN"));
    QCOMPARE(f.messages.shown.first().icon, MessageBoxes::Icon::Question);
    QVERIFY(f.printer.jobs().isEmpty());
}

void TestPrinting::noDefaultPrinter() {
    UiFixture f;
    f.printer.available = false;
    QTest::mouseClick(f.main()->sheetViewer().Command10, Qt::LeftButton);
    // With no printer there is nothing to agree to, so a single box with just an OK button takes
    // the place of the question.
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().buttons, MessageBoxes::Buttons::Ok);
    QVERIFY(f.messages.shown.first().text.contains(QStringLiteral("yazıcı")));
}

void TestPrinting::page() {
    UiFixture f;
    MarginPdfPrinter printer;
    // The provider has to be swapped before the first click asks for a printer; from then on the
    // jobs are read from this object and not from f.printer.
    f.context.printer = &printer;
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("ŞEHİT ALİ CADDESİ"))); // the overview sheet, 200 x 80 pixels
    // The three texts are joined so that one comparison after the prints shows that none of them
    // changed.
    const QString before = w->Text2->text() + w->placeList().Text3->text() + w->Text4->text();
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    QCOMPARE(printer.jobs().size(), 2); // two prints, two jobs
    QCOMPARE(f.messages.texts(), QStringList(2, QStringLiteral("VARSAYILAN YAZICI PDF-Deneme")));
    QCOMPARE(w->Text2->text() + w->placeList().Text3->text() + w->Text4->text(), before);
    QCOMPARE(w->placeList().List1->Text(), QStringLiteral("ŞEHİT ALİ CADDESİ"));

    QSizeF pageSize;
    const QList<Word> page = words(printer.jobs().first(), &pageSize);
    QVERIFY(pageSize.width() > pageSize.height()); // landscape
    // The heading counts as one word, as it has no space, and the place's name as three. The count
    // is checked before the words are indexed.
    QVERIFY(page.size() >= 4);
    QCOMPARE(page[0].text, QStringLiteral("MIRSOLVAN/TELMORA"));
    // The heading starts 10 mm inside the printable area, which itself starts at 5 mm: 15 mm, or
    // about 42.5 points, from both edges.
    QVERIFY(qAbs(page[0].x - (marginMm + 10) * pointsPerMm) < 1.5);
    QVERIFY(qAbs(page[0].y - (marginMm + 10) * pointsPerMm) < 2.5);
    QCOMPARE(page[1].text, QStringLiteral("ŞEHİT"));
    QCOMPARE(page[2].text, QStringLiteral("ALİ"));
    QVERIFY(qAbs(page[1].x - (marginMm + 10) * pointsPerMm) < 1.5);
    // The place's name is 10 mm below the heading: 5 + 20 = 25 mm, about 70.9 points from the top.
    QVERIFY(qAbs(page[1].y - (marginMm + 20) * pointsPerMm) < 2.5);

    // The picture at its own size: its pixels as stored, placed at 96 dots per inch.
    const QStringList images =
        run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printer.jobs().first()}).split(u'\n');
    // pdfimages -list prints a line of column names and a line of dashes first, so the first
    // picture is in row 2.
    QVERIFY(images.size() >= 3);
    const QStringList columns = images[2].simplified().split(u' ');
    // Columns 3 and 4 are the width and height in pixels and column 12 is the horizontal density.
    // Stored pixels that are unchanged show that the picture was not resampled, and 200 of them at
    // 96 to the inch come to about 52.9 mm.
    QCOMPARE(columns[3], QString::number(smallAtlasSheetSize(1500).width()));
    QCOMPARE(columns[4], QString::number(smallAtlasSheetSize(1500).height()));
    QCOMPARE(columns[12], QStringLiteral("96"));
}

void TestPrinting::zoomedPrintsTheSame() {
    UiFixture f;
    Form4* w = f.main();
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    QTest::mouseClick(w->sheetViewer().Command8, Qt::LeftButton);
    // Two zooms have brought the bars, so the picture is now both larger and shifted. A print that
    // took its size or offset from the window would differ from the first job.
    w->sheetViewer().HScroll1->setValue(77);
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    const QStringList jobs = f.printer.jobs();
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(f.messages.texts(), QStringList(2, QStringLiteral("VARSAYILAN YAZICI PDF-Deneme")));
    // The jobs are compared by what the tools read from them and not byte by byte, since a PDF
    // also records such things as its creation time.
    const auto text = [](const QString& pdf) {
        return run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    };
    const auto images = [](const QString& pdf) {
        return run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    };
    QCOMPARE(text(jobs[1]), text(jobs[0]));
    QCOMPARE(images(jobs[1]), images(jobs[0]));
    // No entry is selected after the start-up: the place line is empty.
    QCOMPARE(words(jobs[0]).size(), 1);
}

void TestPrinting::everySheetAtOneScale() {
    // With false the fixture leaves the atlas to the test, which has to create it before main()
    // opens the window on it.
    UiFixture f(false);
    const QSize size(1000, 200);
    // The sheets have the same pixels but state different densities, and the GIF states none. If a
    // file's own density were followed, the sheet marked 72 would print 352.8 mm wide and the one
    // marked 300 only 84.7 mm.
    f.atlas.create({{1, QStringLiteral("JPEG 72"), 1001},
                    {2, QStringLiteral("GIF"), 1002},
                    {3, QStringLiteral("BMP 300"), 1003},
                    {4, QStringLiteral("JPEG 200"), 1004}},
                   {{1001, withDensity(size, "JPEG", 72), jpegBytes({10, 10})},
                    {1002, gifBytes(size), gifBytes({10, 10})},
                    {1003, withDensity(size, "BMP", 300), bmpBytes({10, 10})},
                    {1004, withDensity(size, "JPEG", 200), jpegBytes({10, 10})},
                    {1500, jpegBytes({20, 20}), jpegBytes({2, 2})}});
    Form4* w = f.main();
    for (const char* name : {"JPEG 72", "GIF", "BMP 300", "JPEG 200"}) {
        QVERIFY(pick(w, QString::fromLatin1(name)));
        QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    }
    const QStringList jobs = f.printer.jobs();
    QCOMPARE(jobs.size(), 4);
    QCOMPARE(f.messages.texts(), QStringList(4, QStringLiteral("VARSAYILAN YAZICI PDF-Deneme")));
    for (const QString& job : jobs) {
        // 1000 pixels at 96 to the inch: 264.6 mm, on the page beside its 10 mm margin.
        const QStringList images =
            run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), job}).split(u'\n');
        QVERIFY(images.size() >= 3);
        const QStringList columns = images[2].simplified().split(u' ');
        QCOMPARE(columns[3], QStringLiteral("1000"));
        // Both densities are checked, since a picture stretched in one direction would still have
        // the right value in the other.
        QCOMPARE(columns[12], QStringLiteral("96"));
        QCOMPARE(columns[13], QStringLiteral("96"));
    }
}

// The place's marker on its pixel of the printed sheet, and the atlas's own city in the header.
void TestPrinting::markerAndCityPrinted() {
    UiFixture f;
    MarginPdfPrinter printer;
    f.context.printer = &printer;
    const QPoint point(50, 40);
    // konx and kony have to agree with point above, and place 7 is the one picked below. The row
    // in sehir is what turns the heading into MIRSOLVAN/AĞRI, where page() reads TELMORA.
    QVERIFY(f.atlas.execute(QStringLiteral("UPDATE konum SET konx = 50, kony = 40 WHERE konno = 7;"
                                           "INSERT INTO sehir (ad) VALUES ('AĞRI');")));
    Form4* w = f.main();
    QVERIFY(pick(w, QStringLiteral("O'NUN SOKAĞI"))); // sheet 1004: blue, 104 x 80 pixels
    QCOMPARE(w->sheetViewer().Image1->marker(), std::optional<QPoint>(point));
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    QVERIFY(pick(w, QStringLiteral("IŞIK SOKAK"))); // sheet 1006: green, unmarked
    QTest::mouseClick(w->sheetViewer().Command10, Qt::LeftButton);
    const QStringList jobs = printer.jobs();
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(f.messages.texts(), QStringList(2, QStringLiteral("VARSAYILAN YAZICI PDF-Deneme")));
    QCOMPARE(words(jobs[0]).first().text, QStringLiteral("MIRSOLVAN/AĞRI"));

    // Each page drawn at the sheets' own 96 pixels to the inch: a picture pixel is a page pixel.
    const auto pageAt96 = [&](const QString& pdf) {
        const QString base = printer.folder() + QStringLiteral("/sayfa");
        // Both pages are drawn to the same file name. Removing the old picture first makes a
        // failed run give a null image, which is checked below, and not the page drawn before it.
        QFile::remove(base + QStringLiteral("-1.png"));
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), pdf, base});
        return QImage(base + QStringLiteral("-1.png"));
    };
    const double mmTo96 = 96 / 25.4;
    // The picture's corner is at 15 mm and 32 mm, which is 56.7 and 120.9 pixels at 96 to the
    // inch. Adding the point and half a pixel, to reach the middle of that pixel, gives about
    // (107.2, 161.4).
    const QPointF centre =
        QPointF((marginMm + 10) * mmTo96, (marginMm + 27) * mmTo96) + QPointF(point) + QPointF(0.5, 0.5);
    // A point on the ring straight to the right of the centre. The distance comes from the
    // widget's own constants, so the test follows a change in the marker's size.
    const QPoint ring = (centre + QPointF(widgets::placeMarkerSize * widgets::placeMarkerRing, 0)).toPoint();
    // The limits are loose enough for softened edges but still rule out the blue and green sheets,
    // and bare paper too, since white has a high green value.
    const auto isRed = [](QColor c) { return c.red() > 160 && c.green() < 80 && c.blue() < 90; };
    const QImage marked = pageAt96(jobs[0]);
    const QImage unmarked = pageAt96(jobs[1]);
    QVERIFY(!marked.isNull() && !unmarked.isNull());
    QVERIFY(isRed(marked.pixelColor(ring)));
    QVERIFY(!isRed(unmarked.pixelColor(ring)));
    // The ring point is in row 40 of the picture, so 30 pixels lower is row 70 of 80: still on the
    // sheet but clear of the marker.
    QVERIFY(!isRed(marked.pixelColor(ring + QPoint(0, 30)))); // the sheet's own blue below the ring
}

void TestPrinting::printFailureTold_data() {
    QTest::addColumn<bool>("made"); // the provider names a printer: makes none, or one that cannot write
    QTest::newRow("a printer named but not made") << false;
    QTest::newRow("an output that cannot be written") << true;
}

// The user said yes to the printer named, and nothing came out: told so, and nothing is half-written.
void TestPrinting::printFailureTold() {
    QFETCH(bool, made);
    UiFixture f;
    UnwritablePdfPrinter printer;
    printer.made = made;
    f.context.printer = &printer;
    // An expected message that does not come fails the test, so it is announced just for the case
    // in which a painter is started on a printer. Without a printer no painter gets that far.
    if (made)
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    QTest::mouseClick(f.main()->sheetViewer().Command10, Qt::LeftButton);
    QCOMPARE(
        f.messages.texts(),
        (QStringList{QStringLiteral("VARSAYILAN YAZICI PDF-Deneme"),
                     QStringLiteral("Harita yazdırılamadı: yazıcıya ulaşılamadı ya da yazdırma sırasında "
                                    "bir hata oluştu.")}));
    QCOMPARE(f.messages.shown.last().icon, MessageBoxes::Icon::Warning);
    // One request for the printer: the failure does not lead to another try, and reading the name
    // for the question does not count as one.
    QCOMPARE(printer.asked, 1);
    QVERIFY(printer.jobs().isEmpty());
}

void TestPrinting::realPrintService() {
    const QString queue = qEnvironmentVariable("KARVELO_CUPS_QUEUE");
    if (queue.isEmpty()) {
        // In CI the queue is required, as the test server is: a run without it must not pass.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("CI=true and no print queue for the tests (KARVELO_CUPS_QUEUE): scripts/cups-queue.sh "
                  "failed");
        QSKIP("no print service queue set up for the tests (KARVELO_CUPS_QUEUE)");
    }
    // The queue's finished jobs, by their ids.
    const auto completed = [&] {
        // The first field of an lpstat line is the queue's name, a dash and the job's number.
        // Taking the part after the last dash works for queue names that have dashes themselves:
        // "test-pdf-12" gives "12".
        QStringList ids;
        for (const QString& line :
             run(QStringLiteral("lpstat"),
                 {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), queue})
                 .split(u'\n', Qt::SkipEmptyParts))
            ids << line.section(u' ', 0, 0).section(u'-', -1);
        return ids;
    };
    // Taken before the click, so that the new job can be told from the queue's older ones by
    // comparing the two lists.
    const QStringList before = completed();
    UiFixture f;
    viewer::SystemPrinterProvider system;
    f.context.printer = &system;
    QTest::mouseClick(f.main()->sheetViewer().Command10, Qt::LeftButton);
    // The provider asks the system for its default printer, so the queue under test has to be set
    // as the default.
    QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("VARSAYILAN YAZICI ") + queue});
    // The service works on its own time, so the count is polled for up to a minute. It has to rise
    // by exactly one, so nothing else may finish in this queue meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(completed().size(), before.size() + 1, 60000);

    // The page that came out of the queue (cups-pdf names it after the job) holds the sheet on show.
    QString job;
    for (const QString& id : completed()) {
        if (!before.contains(id))
            job = id;
    }
    QVERIFY(!job.isEmpty());
    const QString folder =
        qEnvironmentVariable("KARVELO_CUPS_PDF_DIR", QDir::homePath() + QStringLiteral("/PDF"));
    QString pdf;
    // Polled as well, because the file may appear in the folder later than the job is listed as
    // completed. The pattern ties it to this job: id 12 looks for names ending in "job_12.pdf".
    const auto found = [&] {
        const QStringList files =
            QDir(folder).entryList({QStringLiteral("*job_") + job + QStringLiteral(".pdf")}, QDir::Files);
        pdf = files.isEmpty() ? QString() : QDir(folder).filePath(files.first());
        return !pdf.isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(found(), qPrintable(folder + QStringLiteral(": no PDF of job ") + job), 30000);
    const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n');
    // The list of pictures has already been read, so the file can go before the checks; a check
    // that fails then leaves no PDF behind in the folder.
    QFile::remove(pdf);
    QVERIFY(images.size() >= 3);
    const QStringList columns = images[2].simplified().split(u' ');
    QCOMPARE(columns[3], QString::number(smallAtlasSheetSize(1500).width()));
    QCOMPARE(columns[4], QString::number(smallAtlasSheetSize(1500).height()));
}

// Gives the tests the QApplication that widgets need. The moc file is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
