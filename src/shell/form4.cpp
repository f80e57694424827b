#include "shell/form4.h"

#include "jetimport/importerror.h"
#include "jetimport/jetimport.h"
#include "mapdb/dberror.h"
#include "mapdb/statements.h"
#include "mapdb/storedpicture.h"
#include "platform/messageboxes.h"
#include "shell/appcontext.h"
#include "shell/controls.h"
#include "shell/fonts.h"
#include "shell/placement.h"
#include "shell/windows.h"

#include <QFileInfo>
#include <QFrame>
#include <QProgressDialog>
#include <QPushButton>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace karvelo::shell {

namespace {

constexpr int clientWidthTwips = 11880;
constexpr int clientHeightTwips = 8070;
const QColor buttonFace = designerColour(0xC0C0FF);

const char* const letters[] = {"A", "B", "C", "Ç", "D", "E", "F", "G", "H", "I", "İ", "J", "K", "L",
                               "M", "N", "O", "Ö", "P", "R", "S", "Ş", "T", "U", "Ü", "V", "Y", "Z"};

QLabel* colouredLabel(QWidget* parent, const QString& text, QColor colour, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

} // namespace

QString Form4::letterCaption(int index) {
    if (index >= 0 && index < 28)
        return QString::fromUtf8(letters[index]);
    return index == 28 ? QStringLiteral("*") : QStringLiteral("Yerler");
}

Form4::Form4(Windows& windows) : QWidget(nullptr), m_windows(windows) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Form4"));
    buildLayout();
}

Form4::~Form4() = default;

void Form4::buildLayout() {
    setWindowTitle(QStringLiteral("MIRSOLVAN"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/karvelo.ico")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(px(clientWidthTwips), px(clientHeightTwips));
    const QColor blue = designerColour(0xBD6E06);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, blue);
    setPalette(p);

    // The title in white over a dark red copy of itself two pixels left and two lower.
    const QFont title = tahoma(20.25, true);
    Label1[0] = colouredLabel(this, QStringLiteral("TELMORA"), designerColour(0x0000C0), title);
    Label1[1] = colouredLabel(this, QStringLiteral("TELMORA"), designerColour(0xFFFFFF), title);
    for (auto [label, left, top] : {std::tuple{Label1[0], 3300, 150}, std::tuple{Label1[1], 3330, 120}}) {
        const QRect design = twipsRect(left, top, 5175, 495);
        label->adjustSize();
        label->move(design.center().x() - label->width() / 2, design.top());
    }

    Frame1 = new QFrame(this);
    Frame1->setGeometry(twipsRect(0, 570, 375, 6945));
    Frame1->setFrameShape(QFrame::NoFrame);
    Frame1->setAutoFillBackground(true);

    const QFont letterFont = tahoma(8.25, true);
    for (int i = 0; i < 30; ++i) {
        QWidget* parent = i < 29 ? static_cast<QWidget*>(Frame1) : this;
        QRect geometry;
        if (i < 28)
            geometry = twipsRect(30, 120 + 234 * i, 315, 225);
        else if (i == 28)
            geometry = twipsRect(30, 6690, 315, 225);
        else
            geometry = twipsRect(11190, 4950, 645, 525);
        Command1[i] = graphicalButton(parent, geometry, letterCaption(i),
                                      i == 29 ? QStringLiteral(":/assets/list.ico") : QString(), buttonFace,
                                      i == 28   ? QStringLiteral("Tüm Kayıtlar")
                                      : i == 29 ? QStringLiteral("Haritada Görünen Yerler")
                                                : QString());
        Command1[i]->setFont(letterFont);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        connect(Command1[i], &QToolButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    List1 = new ListBox(this);
    List1->setGeometry(twipsRect(420, 660, 4185, 6495));
    List1->setFont(tahoma(8.25));
    List1->setAccessibleName(QStringLiteral("Yer listesi"));
    connect(List1, &ListBox::Click, this, &Form4::List1_Click);

    Label2 = colouredLabel(this, QStringLiteral("KAYIT"), designerColour(0xFFFF00), tahoma(8.25, true));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fitCountLabel();

    Text3 = new TextBox(this);
    Text3->setGeometry(twipsRect(420, 7440, 4185, 255));
    Text3->setFont(tahoma(8.25));
    Text3->setUpperCaseTyping(true);
    Text3->setAccessibleName(QStringLiteral("Yer adı"));
    connect(Text3, &TextBox::KeyUp, this, &Form4::Text3_KeyUp);

    Command4 =
        graphicalButton(this, twipsRect(4650, 7440, 315, 285), QString(),
                        QStringLiteral(":/assets/rename.ico"), buttonFace, QStringLiteral("İsmini Değiştir"));
    Command6 = graphicalButton(this, twipsRect(4980, 7440, 315, 285), QString(),
                               QStringLiteral(":/assets/add.ico"), buttonFace, QStringLiteral("Kayıt Ekle"));
    Command7 =
        graphicalButton(this, twipsRect(5310, 7440, 315, 285), QString(),
                        QStringLiteral(":/assets/delete.ico"), buttonFace, QStringLiteral("Kaydı Sil"));
    connect(Command4, &QToolButton::clicked, this, &Form4::Command4_Click);
    connect(Command6, &QToolButton::clicked, this, &Form4::Command6_Click);
    connect(Command7, &QToolButton::clicked, this, &Form4::Command7_Click);

    Text6 = new TextBox(this);
    Text6->setGeometry(twipsRect(420, 7740, 3825, 255));
    Text6->setFont(tahoma(8.25, true));
    Text6->setUpperCaseTyping(true);
    Text6->setAccessibleName(QStringLiteral("Arama"));
    connect(Text6, &TextBox::KeyUp, this, &Form4::Text6_KeyUp);
    Command5 = graphicalButton(this, twipsRect(4290, 7740, 315, 255), QString(),
                               QStringLiteral(":/assets/search.ico"), buttonFace,
                               QStringLiteral("Ara (İki Kelime Girebilirsiniz)"));
    connect(Command5, &QToolButton::clicked, this, &Form4::Command5_Click);

    // The viewport clips the picture, which may be far larger than it once zoomed.
    Picture1 = new QWidget(this);
    Picture1->setGeometry(twipsRect(4650, 660, 6315, 6525));
    Picture1->setAutoFillBackground(true);
    Picture1->setAccessibleName(QStringLiteral("Harita"));
    QPalette vp = Picture1->palette();
    vp.setColor(QPalette::Window, blue);
    Picture1->setPalette(vp);
    Image1 = new ImageControl(Picture1);
    Image1->setGeometry(0, 0, 161, 127);
    Image1->setAccessibleName(QStringLiteral("Harita"));

    VScroll1 = new QScrollBar(Qt::Vertical, this);
    VScroll1->setGeometry(twipsRect(10980, 660, 195, 6525));
    VScroll1->setSingleStep(2);
    VScroll1->setPageStep(2);
    VScroll1->setRange(0, 32767);
    VScroll1->hide();
    HScroll1 = new QScrollBar(Qt::Horizontal, this);
    HScroll1->setGeometry(twipsRect(4650, 7200, 6375, 195));
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    HScroll1->setRange(0, 32767);
    HScroll1->hide();
    // The value-changed signal comes both for a change and while the thumb is dragged.
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form4::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &Form4::VScroll1_Change);

    const QFont small = tahoma(6.75, true);
    const struct {
        const char* caption;
        const char* icon;
    } arrows[] = {{"Yukarı", ":/assets/up.ico"},
                  {"Sola", ":/assets/left.ico"},
                  {"Sağa", ":/assets/right.ico"},
                  {"Aşağı", ":/assets/down.ico"}};
    for (int i = 0; i < 4; ++i) {
        Command2[i] = graphicalButton(this, twipsRect(11190, 660 + 577 * i, 645, 525),
                                      QString::fromUtf8(arrows[i].caption),
                                      QString::fromLatin1(arrows[i].icon), buttonFace);
        Command2[i]->setFont(small);
        connect(Command2[i], &QToolButton::clicked, this, [this, i] { Command2_Click(i); });
    }
    Command14 = graphicalButton(this, twipsRect(11190, 2970, 645, 525), QStringLiteral("Doldur"),
                                QStringLiteral(":/assets/arrows4.ico"), buttonFace,
                                QStringLiteral("Çevresiyle Birlikkte Harita Görünümü"));
    Command14->setFont(small);
    connect(Command14, &QToolButton::clicked, this, &Form4::Command14_Click);
    Command8 =
        graphicalButton(this, twipsRect(11190, 5520, 645, 525), QStringLiteral("Büyült"),
                        QStringLiteral(":/assets/zoomin.ico"), buttonFace, QStringLiteral("Haritayı Büyült"));
    Command9 = graphicalButton(this, twipsRect(11190, 6090, 645, 525), QStringLiteral("Küçült"),
                               QStringLiteral(":/assets/zoomout.ico"), buttonFace,
                               QStringLiteral("Haritayı Küçült"));
    Command10 =
        graphicalButton(this, twipsRect(11190, 6660, 645, 525), QStringLiteral("Yazdır"),
                        QStringLiteral(":/assets/print.ico"), buttonFace, QStringLiteral("Haritayı Yazdır"));
    for (QToolButton* b : {Command8, Command9, Command10})
        b->setFont(small);
    connect(Command8, &QToolButton::clicked, this, &Form4::Command8_Click);
    connect(Command9, &QToolButton::clicked, this, &Form4::Command9_Click);
    connect(Command10, &QToolButton::clicked, this, &Form4::Command10_Click);

    Image3 = new ImageControl(this);
    Image3->setStretch(true);
    Image3->setGeometry(twipsRect(10290, 7500, 1365, 255));
    Image3->setPicture(QPixmap(QStringLiteral(":/assets/wordmark.jpg")));
    Label3 = colouredLabel(this, webAddress(), designerColour(0xFFFFFF), tahoma(8.25, true));
    Label3->adjustSize();
    // Sized to its text; a longer address than the design's moves left rather than run off the window.
    Label3->move(std::min(px(10080), px(clientWidthTwips) - 2 - Label3->width()), px(7800));

    Text2 = new QLineEdit(this);
    Text2->setGeometry(twipsRect(6960, 7800, 1185, 315));
    Text2->setFont(tahoma(8.25));
    Text2->hide();
    Text4 = new QLineEdit(this);
    Text4->setGeometry(twipsRect(6000, 7770, 885, 345));
    Text4->hide();

    QWidget* order[] = {List1,        Text3,       Command4,    Command6,    Command7,    Text6,
                        Command5,     Command2[0], Command2[1], Command2[2], Command2[3], Command14,
                        Command1[29], Command8,    Command9,    Command10};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    QWidget* last = Command10;
    for (int i = 0; i < 29; ++i) {
        setTabOrder(last, Command1[i]);
        last = Command1[i];
    }
}

void Form4::fitCountLabel() {
    // Right-aligned and sized to its text: the right edge stays where the design puts it.
    const QRect design = twipsRect(4110, 7200, 510, 195);
    Label2->adjustSize();
    Label2->move(design.right() + 1 - Label2->width(), design.top());
}

void Form4::setCountLabel(const QString& suffix) {
    Label2->setText(QString::number(List1->ListCount()) + suffix);
    fitCountLabel();
}

bool Form4::guarded(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const mapdb::DbError& e) {
        if (db)
            db->Rollback();
        m_windows.context().messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
        return false;
    }
}

QString Form4::showStoredPicture(mapdb::Recordset& sheet, const char* field, ImageControl* target,
                                 const std::function<void()>& callerSteps, bool fitToControl) {
    const QByteArray bytes = sheet.Fields(QString::fromLatin1(field)).toBytes();
    const QSize box = fitToControl ? target->size() * target->devicePixelRatio() : QSize();
    mapdb::DecodedPicture decoded = mapdb::decodeStoredPicture(bytes, box);
    target->setPicture(std::move(decoded.image));
    if (callerSteps)
        callerSteps();
    const QString reason = mapdb::pictureFaultReason(decoded);
    if (reason.isEmpty() || fitToControl)
        return reason;
    m_windows.context().messages->tell(QStringLiteral("%1 numaralı paftanın resmi gösterilemedi: %2.")
                                           .arg(sheet.Fields(QStringLiteral("sno")).toText(), reason),
                                       platform::MessageBoxes::Icon::Warning);
    return reason;
}

bool Form4::openDatabase(bool offerConversion) {
    const AppContext& ctx = m_windows.context();
    try {
        db = mapdb::Database::OpenDatabase(ctx.databasePath(), false, false, ctx.connectString());
        prepareSearchIndex();
        return true;
    } catch (const mapdb::DbError& e) {
        if (e.failure() != mapdb::DbFailure::OldJetFormat || !offerConversion) {
            ctx.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
            return false;
        }
    }
    return convertOldDatabase() && openDatabase(false);
}

void Form4::prepareSearchIndex() {
    if (db->searchIndexReady())
        return;
    QProgressDialog progress(QStringLiteral("Yer adları için arama dizini hazırlanıyor..."),
                             QStringLiteral("Vazgeç"), 0, 1000);
    progress.setWindowTitle(QStringLiteral("MIRSOLVAN"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    progress.setAccessibleName(QStringLiteral("Arama dizini"));
    db->buildSearchIndex([&](std::int64_t done, std::int64_t total) {
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
        return !progress.wasCanceled();
    });
}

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
    auto* cancel = new QPushButton(QStringLiteral("İptal"));
    cancel->setObjectName(QStringLiteral("conversionCancel"));
    cancel->setAccessibleName(QStringLiteral("Dönüştürmeyi durdur"));
    progress.setCancelButton(cancel);
    progress.setWindowTitle(QStringLiteral("MIRSOLVAN"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(500);
    jetimport::ImportOptions options;
    options.progress = [&](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
    };
    options.stopRequested = [&] { return progress.wasCanceled(); };
    progress.setValue(0);
    try {
        jetimport::convertInPlace(ctx.databasePath(), ctx.password, options);
        return true;
    } catch (const jetimport::ImportError& e) {
        const bool asked = e.failure() == jetimport::ImportFailure::Cancelled;
        ctx.messages->tell(e.message(), asked ? platform::MessageBoxes::Icon::Information
                                              : platform::MessageBoxes::Icon::Critical);
    } catch (const mapdb::DbError& e) {
        ctx.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
    }
    return false;
}

bool Form4::Form_Load() {
    placeAtTopCentre(this, clientWidthTwips);
    if (!openDatabase())
        return false;
    return guarded([&] {
        if (!fillIntoRs(mapdb::statements::allPlaces(), QStringLiteral(" ADET KAYIT")))
            return;
        Image1->resize(419, 433);
        Image1->setStretch(true);
        const mapdb::Statement overview = mapdb::statements::overviewSheet();
        sql = overview.text;
        rs = db->OpenRecordset(overview);
        if (rs->RecordCount() == 0)
            return;
        showStoredPicture(*rs, "resim", Image1, [this] {
            Text2->setText(rs->Fields(QStringLiteral("sno")).toText());
            Text3->setText(List1->Text());
        });
    });
}

} // namespace karvelo::shell
