// The main window's viewer: choosing and stepping sheets, zoom and scroll, the mosaic and printing.
#include "shell/form4.h"

#include "mapdb/numbers.h"
#include "mapdb/statements.h"
#include "platform/messageboxes.h"
#include "shell/appcontext.h"
#include "shell/controls.h"
#include "shell/windows.h"
#include "viewer/form2.h"
#include "viewer/printing.h"
#include "viewer/sheetnumber.h"

#include <QLineEdit>
#include <QPrinter>
#include <QScrollBar>

namespace karvelo::shell {

using mapdb::decimalText;
using mapdb::leadingNumber;
namespace statements = mapdb::statements;

namespace {

// The viewport compares the picture with these sizes, two pixels short of its inside, and zooms in
// steps of 50 pixels.
constexpr int widthThreshold = 419;
constexpr int heightThreshold = 433;
constexpr int zoomStep = 50;
constexpr int largestBarValue = 32767;

} // namespace

void Form4::List1_Click() {
    const int selected = List1->ListIndex();
    if (selected < 0)
        return;
    const std::int32_t n = List1->ItemData(selected);
    // The overview sheet is stretched to 419 x 433. For other sheets stretching is switched off
    // again, as an earlier zoom click or the overview may have left it on.
    if (n == viewer::overviewSheet) {
        Image1->resize(widthThreshold, heightThreshold);
        Image1->setStretch(true);
    } else {
        Image1->setStretch(false);
    }
    // Value 0 is position 0 in HScroll1_Change and VScroll1_Change, so a new sheet starts at its
    // top left corner.
    HScroll1->setValue(0);
    HScroll1->hide();
    VScroll1->setValue(0);
    VScroll1->hide();
    guarded([this, n] {
        const mapdb::Statement sheet = statements::sheet(n);
        // sql is set before each query is opened, so if opening fails it holds the statement that
        // failed.
        sql = sheet.text;
        rs = db->OpenRecordset(sheet);
        // Without a row the lambda ends here and Text2, Text3 and Text4 keep what they showed.
        if (rs->RecordCount() == 0)
            return;
        showStoredPicture(*rs, "resim", Image1, [this] {
            Text2->setText(rs->Fields(QStringLiteral("sno")).toText());
            Text3->setText(List1->Text());
        });
        const mapdb::Statement lookup = statements::placeLookup(n, List1->Text());
        sql = lookup.text;
        rs = db->OpenRecordset(lookup);
        // If the lookup finds no place, Text4 keeps its earlier text.
        if (rs->RecordCount() != 0)
            Text4->setText(rs->Fields(QStringLiteral("konno")).toText());
    });
}

void Form4::Command2_Click(int index) {
    // The button's index is cast straight to a Direction, so the indexes must follow that enum's
    // values.
    const std::int64_t t = viewer::neighbour(Text2->text(), static_cast<viewer::Direction>(index));
    const bool ran = guarded([this, t] {
        const mapdb::Statement sheet = statements::sheet(t);
        sql = sheet.text;
        rs = db->OpenRecordset(sheet);
        // A neighbour without a row leaves Text2 as it is, so the next click steps from the same
        // sheet.
        if (rs->RecordCount() != 0) {
            showStoredPicture(*rs, "resim", Image1,
                              [this] { Text2->setText(rs->Fields(QStringLiteral("sno")).toText()); });
        }
    });
    if (ran)
        harita();
}

void Form4::Command8_Click() {
    // The step is a fixed 50 pixels on both sides, not a percentage: 380 x 400 becomes 430 x 450,
    // which passes 419 and 433 and brings up both bars.
    const int width = Image1->width() + zoomStep;
    const int height = Image1->height() + zoomStep;
    // A bar's maximum is a 16-bit value: past it the click does nothing.
    if ((width > widthThreshold && width > largestBarValue) ||
        (height > heightThreshold && height > largestBarValue))
        return;
    Image1->setStretch(true);
    Image1->resize(width, height);
    // Sizes are whole pixels, so the maximum needs no rounding. Showing the bar before setting its maximum; a
    // maximum below the value pulls the value (and with it the picture) back at once.
    if (width > widthThreshold) {
        HScroll1->show();
        HScroll1->setMaximum(width);
    }
    if (height > heightThreshold) {
        VScroll1->show();
        VScroll1->setMaximum(height);
    }
}

void Form4::Command9_Click() {
    const int width = Image1->width() - zoomStep;
    // The test below covers both sides: at 50 x 300 the width would become 0, so the click changes
    // nothing.
    const int height = Image1->height() - zoomStep;
    // Every click takes a whole step; only the one that would leave no picture at all is refused.
    if (width <= 0 || height <= 0)
        return;
    Image1->setStretch(true);
    Image1->resize(width, height);
    if (width < widthThreshold)
        HScroll1->hide();
    if (height < heightThreshold)
        VScroll1->hide();
}

void Form4::HScroll1_Change() {
    // Scrolling right moves the picture left: value 100 puts its edge at -100. The other
    // coordinate is kept, so the two bars work independently.
    Image1->move(-HScroll1->value(), Image1->y());
}

void Form4::VScroll1_Change() {
    Image1->move(Image1->x(), -VScroll1->value());
}

void Form4::Command14_Click() {
    // 0 and numbers above 1499 end the click before the mosaic window is touched.
    const std::int64_t n = leadingNumber(Text2->text());
    if (n > 1499 || n == 0)
        return;
    viewer::Form2* mosaic = m_windows.form2();
    // All nine tiles are emptied first because the reading loop skips sheets without a row; those
    // tiles would otherwise keep the picture and tag of the previous mosaic.
    for (int i = 0; i < 9; ++i) {
        mosaic->Image1[i]->setPicture(QPixmap());
        mosaic->setTileTag(i, QStringLiteral("0"));
    }
    const auto numbers = viewer::mosaicNumbers(Text2->text());
    guarded([&] {
        // i is the tile's place in the grid and picks both the number and the control, so the
        // order of reading does not affect where a sheet lands.
        for (const int i : viewer::mosaicReadOrder) {
            const mapdb::Statement sheet = statements::sheet(numbers[size_t(i)]);
            sql = sheet.text;
            rs = db->OpenRecordset(sheet);
            if (rs->RecordCount() == 0)
                continue;
            showStoredPicture(*rs, "resim1", mosaic->Image1[i], [&] {
                // Tile 4 is the middle one and takes the text of Text2 unchanged; its neighbours
                // get their computed number as text.
                mosaic->setTileTag(i, i == 4 ? Text2->text() : decimalText(numbers[size_t(i)]));
            });
        }
    });
    // The result of guarded is not consulted, so the window also appears when some or all tiles
    // stayed empty.
    mosaic->show();
    mosaic->raise();
}

void Form4::Command10_Click() {
    if (Image1->handle() == 0)
        return;
    const AppContext& ctx = m_windows.context();
    // An empty name covers both a missing printer service and a missing default printer. The
    // return below therefore also ensures that ctx.printer is not null when defaultPrinter is
    // called.
    const QString printerName = ctx.printer ? ctx.printer->defaultPrinterName() : QString();
    if (printerName.isEmpty()) {
        ctx.messages->tell(
            QStringLiteral("Varsayılan yazıcı bulunamadı. Haritayı yazdırmak için bir yazıcıyı "
                           "varsayılan yazıcı olarak ayarlayınız."),
            platform::MessageBoxes::Icon::Warning);
        return;
    }
    if (ctx.messages->ask(QStringLiteral("VARSAYILAN YAZICI ") + printerName) ==
        platform::MessageBoxes::Answer::No)
        return;
    const std::unique_ptr<QPrinter> printer = ctx.printer->defaultPrinter();
    // A printer that could not be obtained and a failed print share one message; the null test
    // must come first because the printer is dereferenced next.
    if (!printer || !viewer::printSheet(*printer, List1->Text(), Image1->picture())) {
        ctx.messages->tell(
            QStringLiteral("Harita yazdırılamadı: yazıcıya ulaşılamadı ya da yazdırma sırasında "
                           "bir hata oluştu."),
            platform::MessageBoxes::Icon::Warning);
    }
}

} // namespace karvelo::shell
