/*
 * Builds the main window and starts the atlas. The place list and the sheet viewer are made here
 * and share db, rs, sql and the hidden text boxes through AtlasState; they reach each other
 * through this window's overrides, not directly. The constructor only lays out controls. Form_Load
 * must follow: it opens the database, converting an old file or building the search index if
 * needed, then sets the city title, lists the places and shows the overview sheet.
 */
#include "shell/form4.h"

#include "jetimport/importerror.h"
#include "jetimport/jetimport.h"
#include "mapdb/dberror.h"
#include "mapdb/statements.h"
#include "places/placelist.h"
#include "platform/messageboxes.h"
#include "shell/form2.h"
#include "shell/windows.h"
#include "viewer/sheetviewer.h"
#include "widgets/appcontext.h"
#include "widgets/colouredlabel.h"
#include "widgets/fonts.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/placement.h"
#include "widgets/textbox.h"
#include "widgets/twips.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace karvelo::shell {

using widgets::AppContext;
using widgets::colouredLabel;
using widgets::designerColour;
using widgets::px;
using widgets::tahoma;
using widgets::twipsRect;

namespace {

constexpr int clientWidthTwips = 11880;
constexpr int clientHeightTwips = 8070;

} // namespace

// No database is touched here: db is filled by openDatabase, so anything that queries it has to
// wait for Form_Load.
Form4::Form4(Windows& windows)
    : QWidget(nullptr), widgets::AtlasState(windows.context()), m_windows(windows) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Form4"));
    buildLayout();
}

// Defined here because the header only forward-declares PlaceList and SheetViewer, and their
// unique_ptr members need the complete types to delete them.
Form4::~Form4() = default;

void Form4::buildLayout() {
    setWindowTitle(QStringLiteral("MIRSOLVAN"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/karvelo.ico")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(px(clientWidthTwips), px(clientHeightTwips));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, designerColour(0xBD6E06));
    setPalette(p);

    // The title in white over a dark red copy of itself two pixels left and two lower.
    const QFont title = tahoma(20.25, true);
    // Made empty, the shadow first so that it lies underneath; showCityName gives both labels
    // their text and position.
    Label1[0] = colouredLabel(this, QString(), designerColour(0x0000C0), title);
    Label1[1] = colouredLabel(this, QString(), designerColour(0xFFFFFF), title);
    showCityName(m_windows.city().name);

    Frame1 = new QFrame(this);
    Frame1->setGeometry(twipsRect(0, 570, 375, 6945));
    Frame1->setFrameShape(QFrame::NoFrame);
    Frame1->setAutoFillBackground(true);

    // The parts make their controls in the order of the layout table, which is also their stacking order.
    m_places = std::make_unique<places::PlaceList>(*this, this, Frame1);
    // The mosaic window is fetched through a function, so form2() is called when the viewer asks
    // for the tiles and not while this window is being built.
    m_viewer = std::make_unique<viewer::SheetViewer>(
        *this, this, [this]() -> viewer::MosaicTiles& { return *m_windows.form2(); });
    places::PlaceList& pl = *m_places;
    viewer::SheetViewer& sv = *m_viewer;

    // Positions and sizes from the layout table, in twips.
    for (int i = 0; i < 28; ++i)
        pl.Command1[i]->setGeometry(twipsRect(30, 120 + 234 * i, 315, 225));
    // The 28 buttons above step by 234 twips: the last starts at 120 + 234 * 27 = 6438 and ends at
    // 6663, just clear of this one at 6690. Command1[29] stands apart, with the buttons at the
    // right edge.
    pl.Command1[28]->setGeometry(twipsRect(30, 6690, 315, 225));
    pl.Command1[29]->setGeometry(twipsRect(11190, 4950, 645, 525));
    pl.List1->setGeometry(twipsRect(420, 660, 4185, 6495));
    pl.Text3->setGeometry(twipsRect(420, 7440, 4185, 255));
    pl.Command4->setGeometry(twipsRect(4650, 7440, 315, 285));
    pl.Command6->setGeometry(twipsRect(4980, 7440, 315, 285));
    pl.Command7->setGeometry(twipsRect(5310, 7440, 315, 285));
    pl.Text6->setGeometry(twipsRect(420, 7740, 3825, 255));
    pl.Command5->setGeometry(twipsRect(4290, 7740, 315, 255));
    sv.Picture1->setGeometry(twipsRect(4650, 660, 6315, 6525));
    sv.VScroll1->setGeometry(twipsRect(10980, 660, 195, 6525));
    sv.HScroll1->setGeometry(twipsRect(4650, 7200, 6375, 195));
    for (int i = 0; i < 4; ++i)
        sv.Command2[i]->setGeometry(twipsRect(11190, 660 + 577 * i, 645, 525));
    sv.Command14->setGeometry(twipsRect(11190, 2970, 645, 525));
    sv.Command8->setGeometry(twipsRect(11190, 5520, 645, 525));
    sv.Command9->setGeometry(twipsRect(11190, 6090, 645, 525));
    sv.Command10->setGeometry(twipsRect(11190, 6660, 645, 525));

    Image3 = new widgets::ImageControl(this);
    Image3->setStretch(true);
    Image3->setGeometry(twipsRect(10290, 7500, 1365, 255));
    Image3->setPicture(QPixmap(QStringLiteral(":/assets/wordmark.jpg")));
    Label3 = colouredLabel(this, webAddress(), designerColour(0xFFFFFF), tahoma(8.25, true));
    // The right edge stops two pixels inside the 792 pixel window. A label 100 pixels wide stays
    // at the design's x = 672; one of 150 moves to 640. The width is only right after adjustSize.
    Label3->adjustSize();
    // Sized to its text; a longer address than the design's moves left rather than run off the window.
    Label3->move(std::min(px(10080), px(clientWidthTwips) - 2 - Label3->width()), px(7800));

    // Never shown by this window, Text2 carries the sno of the sheet on show, written by Form_Load
    // and by a click in the mosaic window.
    Text2 = new QLineEdit(this);
    Text2->setGeometry(twipsRect(6960, 7800, 1185, 315));
    Text2->setFont(tahoma(8.25));
    Text2->hide();
    Text4 = new QLineEdit(this);
    Text4->setGeometry(twipsRect(6000, 7770, 885, 345));
    Text4->hide();

    QWidget* order[] = {pl.List1,       pl.Text3,       pl.Command4,  pl.Command6,     pl.Command7,
                        pl.Text6,       pl.Command5,    sv.Image1,    sv.Command2[0],  sv.Command2[1],
                        sv.Command2[2], sv.Command2[3], sv.Command14, pl.Command1[29], sv.Command8,
                        sv.Command9,    sv.Command10};
    // setTabOrder links one pair at a time, so the pairs must run from front to back for the chain
    // to hold.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    QWidget* last = sv.Command10;
    // The column of buttons comes last, after the right-hand ones. Command1[29] is left out
    // because it already has its place in the table above.
    for (int i = 0; i < 29; ++i) {
        setTabOrder(last, pl.Command1[i]);
        last = pl.Command1[i];
    }
}

void Form4::harita() {
    m_places->harita();
}

QString Form4::pickedPlaceName() const {
    return m_places->List1->Text();
}

void Form4::setPlaceName(const QString& name) {
    m_places->Text3->setText(name);
}

void Form4::showListedSheet(std::int32_t sheet) {
    m_viewer->showListedSheet(sheet);
}

bool Form4::sheetPictureShown() const {
    return m_viewer->Image1->handle() != 0;
}

// True once db is open. False means that the user was told of an error, declined the conversion,
// or stopped it.
bool Form4::openDatabase(bool offerConversion) {
    const AppContext& ctx = m_windows.context();
    try {
        db = ctx.openDatabase();
        // Needs db, so it can only run after the assignment above.
        prepareSearchIndex();
        return true;
    } catch (const mapdb::DbError& e) {
        // An old file this desk may only read cannot be converted where it lies: it is told, not offered.
        if (e.failure() != mapdb::DbFailure::OldJetFormat || !offerConversion || ctx.atlasFile().readOnly) {
            ctx.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
            return false;
        }
    }
    // The second try passes false, so conversion is offered at most once: a file still found to be
    // in the old format is then reported instead of starting the question again.
    return convertOldDatabase() && openDatabase(false);
}

void Form4::prepareSearchIndex() {
    if (db->searchIndexReady())
        return;
    QProgressDialog progress(QStringLiteral("Yer adları için arama dizini hazırlanıyor..."),
                             QStringLiteral("Vazgeç"), 0, 1000);
    progress.setWindowTitle(QStringLiteral("MIRSOLVAN"));
    progress.setWindowModality(Qt::ApplicationModal);
    // The dialog stays away when the work is expected to take less than half a second.
    progress.setMinimumDuration(500);
    progress.setAccessibleName(QStringLiteral("Arama dizini"));
    db->buildSearchIndex([&](std::int64_t done, std::int64_t total) {
        // Counts are scaled to the dialog's 0 to 1000, since they are 64-bit and it takes an int:
        // 250000 of 1000000 gives 250. A total of 0 would divide by zero, so it shows 0.
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
        // Returning false asks the build to stop. The check follows setValue because a modal
        // dialog handles waiting events there, among them the click on its cancel button.
        return !progress.wasCanceled();
    });
}

// Returns true only when the file has been converted; db is not opened here, which is left to
// openDatabase.
bool Form4::convertOldDatabase() {
    const AppContext& ctx = m_windows.context();
    const QString backup = QFileInfo(jetimport::backupPathFor(ctx.databasePath())).fileName();
    const QString question =
        QStringLiteral("Harita veritabanı (Krv.mdb) eski Microsoft Jet (Access) biçiminde.") +
        QStringLiteral("\r\n") +
        QStringLiteral("Yeni biçime dönüştürülsün mü? Özgün dosya değiştirilmeden ") + backup +
        QStringLiteral(" adıyla saklanacak.");
    if (ctx.messages->ask(question) == platform::MessageBoxes::Answer::No)
        return false;
    // The old file is read by a child process while the event loop runs on, so the dialog keeps painting
    // and its İptal button stops the conversion at any moment, also while a damaged file is being read.
    QProgressDialog progress(QStringLiteral("Harita veritabanı dönüştürülüyor..."), QString(), 0, 1000);
    progress.setObjectName(QStringLiteral("conversionProgress"));
    progress.setAccessibleName(QStringLiteral("Dönüştürme"));
    // A button of its own, instead of the dialog's built-in one, so that it can carry an object
    // name and an accessible name. The dialog takes ownership of it.
    auto* cancel = new QPushButton(QStringLiteral("İptal"));
    cancel->setObjectName(QStringLiteral("conversionCancel"));
    cancel->setAccessibleName(QStringLiteral("Dönüştürmeyi durdur"));
    progress.setCancelButton(cancel);
    progress.setWindowTitle(QStringLiteral("MIRSOLVAN"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    jetimport::ImportOptions options;
    // Both callbacks refer to the local dialog, so they must not be used after this function
    // returns.
    options.progress = [&](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
    };
    options.stopRequested = [&] { return progress.wasCanceled(); };
    // Starts the dialog's own timing, from which it judges whether to appear.
    progress.setValue(0);
    try {
        jetimport::convertInPlace(ctx.databasePath(), ctx.password, options);
        return true;
    } catch (const jetimport::ImportError& e) {
        // A stop the user asked for is no error, so it is told with the information icon. It still
        // returns false, and the start-up ends.
        const bool asked = e.failure() == jetimport::ImportFailure::Cancelled;
        ctx.messages->tell(e.message(), asked ? platform::MessageBoxes::Icon::Information
                                              : platform::MessageBoxes::Icon::Critical);
    } catch (const mapdb::DbError& e) {
        ctx.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
    }
    return false;
}

void Form4::showCityName(const QString& name) {
    cityName = name;
    for (auto [label, left, top] : {std::tuple{Label1[0], 3300, 150}, std::tuple{Label1[1], 3330, 120}}) {
        // Each call starts from the design box and not from the label's present place, so repeated
        // calls do not drift. For the shadow the box is 345 pixels wide from x = 220, with its
        // centre at 392; a name 200 pixels wide is put at x = 292, and the title two pixels
        // further right.
        const QRect design = twipsRect(left, top, 5175, 495);
        label->setText(name);
        label->adjustSize();
        label->move(design.center().x() - label->width() / 2, design.top());
    }
}

bool Form4::markPickedPlace(std::optional<QPoint> point) {
    return m_places->markPickedPlace(point);
}

// Does not show the window itself: the caller may do so only when this returns true.
bool Form4::Form_Load() {
    widgets::placeAtTopCentre(this, clientWidthTwips);
    if (!openDatabase())
        return false;
    // The atlas now open may name another city than the one the start window read (or could not).
    try {
        m_windows.setCity(db->atlasCity());
    } catch (const mapdb::DbError&) {
        // An unreadable city table leaves the sample city's name; the places are what matters here.
    }
    showCityName(m_windows.city().name);
    // A return inside the body leaves only the body; the result of Form_Load is whatever guarded
    // gives back.
    return guarded([&] {
        if (!m_places->listAll())
            return;
        // Two pixels less each way than the 421 x 435 of Picture1; with stretching on, the whole
        // overview sheet fits in it.
        m_viewer->Image1->resize(419, 433);
        m_viewer->Image1->setStretch(true);
        const mapdb::Statement overview = mapdb::statements::overviewSheet();
        // Kept in the shared sql and rs, unlike the mosaic window's query, so the parts find the
        // overview as the current recordset.
        sql = overview.text;
        rs = db->OpenRecordset(overview);
        // An atlas without an overview sheet still opens, with its places listed and no picture.
        if (rs->RecordCount() == 0)
            return;
        m_viewer->showStoredPicture(*rs, "resim", m_viewer->Image1, [this] {
            Text2->setText(rs->Fields(QStringLiteral("sno")).toText());
            setPlaceName(pickedPlaceName());
        });
    });
}

} // namespace karvelo::shell
