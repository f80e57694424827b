/*
 * Builds the About box, reports failures in its handlers and returns the user to the start window
 * when it closes. The OK button, Escape and the title bar's close box all end in closeEvent, which
 * runs Form_Unload to restore the start window. Handlers run through guarded turn exceptions into
 * a message box that names the handler. The system information button hands its work to a
 * SysInfoLauncher built from the shared context.
 */
#include "shell/frmabout.h"

#include "mapdb/dberror.h"
#include "platform/errorreport.h"
#include "platform/messageboxes.h"
#include "shell/form1.h"
#include "shell/windows.h"
#include "sysinfo/registry.h"
#include "sysinfo/sysinfolauncher.h"
#include "widgets/appcontext.h"
#include "widgets/fonts.h"
#include "widgets/imagecontrol.h"
#include "widgets/placement.h"
#include "widgets/twips.h"
#include "widgets/wraplabel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace karvelo::shell {

namespace {

constexpr int clientWidthTwips = 5940;
constexpr int clientHeightTwips = 4500;

QLabel* label(QWidget* parent, const QString& text, const QRect& geometry, QColor colour, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// A label that sizes itself keeps its design position and fits its size to its text; a centred one
// stays centred on its design box.
void fitToText(QLabel* l, bool keepCentre) {
    // The design box must be read before adjustSize changes it. A box 201 pixels wide from x = 100
    // has its centre at 200, so a text 80 pixels wide moves to x = 160; the top stays.
    const QRect design = l->geometry();
    l->adjustSize();
    if (keepCentre)
        l->move(design.center().x() - l->width() / 2, design.top());
}

QPushButton* button(QWidget* parent, const QString& caption, const QRect& geometry) {
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(geometry);
    QPalette p = b->palette();
    p.setColor(QPalette::Button, widgets::designerColour(0xE0E0E0));
    b->setPalette(p);
    return b;
}

} // namespace

// The licence the package's copyright file and the AppStream data name (MIT, Debian's "Expat").
QString FrmAbout::notice() {
    return QStringLiteral("Bu program,   ücretsizdir; MIT lisansıyla dilediğiniz gibi kullanabilir, "
                          "değiştirebilir ve dağıtabilirsiniz.");
}

QString FrmAbout::feedbackText() {
    // The text has no line breaks: the runs of blanks alone set the address apart from the
    // sentences around it. A change to their length, or to the label's font or width, moves the
    // places where the lines break.
    return QStringLiteral("   ") + QStringLiteral("Lütfen, eleştiri, öneri veya isteklerinizi iletmek için") +
           QString(23, u' ') + makerAddress() + QString(37, u' ') +
           QStringLiteral("e-posta adresinden iletişim kurunuz");
}

FrmAbout::FrmAbout(Windows& windows) : QDialog(nullptr), m_windows(windows) {
    // The box deletes itself on closing, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("MIRSOLVAN"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/karvelo.ico")));
    // A tool window has no taskbar entry; a fixed border with the close box only.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The other windows stay usable while the box is open.
    setModal(false);
    setFixedSize(widgets::px(clientWidthTwips), widgets::px(clientHeightTwips));
    // The window's own font, which its buttons use: the small face of the platform's dialogs.
    setFont(widgets::tahoma(8.25));
    setAutoFillBackground(true);
    QPalette p = palette();
    // The application's colour for text fields, not a fixed white, so the background follows the
    // palette in use.
    p.setColor(QPalette::Window, QPalette().color(QPalette::Base));
    setPalette(p);

    Image1 = new widgets::ImageControl(this);
    Image1->setStretch(true);
    Image1->setGeometry(widgets::twipsRect(2243, 240, 1455, 1155));
    Image1->setPicture(QPixmap(QStringLiteral(":/assets/about.jpg")));

    const QColor blue = widgets::designerColour(0xC48400);
    QFont titleFont = widgets::timesNewRoman(14.25, true);
    titleFont.setUnderline(true);
    lblTitle = label(this, m_windows.city().name, widgets::twipsRect(1163, 1500, 3615, 330), blue, titleFont);
    lblTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fitToText(lblTitle, true);
    lblDescription =
        label(this, QString(), widgets::twipsRect(1110, 1560, 45, 225), blue, widgets::timesNewRoman(9));
    Label2 = label(this, QStringLiteral("DETAYLI VE ARANABİLİR KARVELO HARİTASI"),
                   widgets::twipsRect(1058, 1890, 3825, 195), widgets::designerColour(0x400040),
                   widgets::timesNewRoman(8.25, true));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fitToText(Label2, true);
    Label1 = label(this, notice(), widgets::twipsRect(810, 2820, 4275, 390),
                   widgets::designerColour(0x0000FF), widgets::timesNewRoman(8.25, true));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    // Replaces the design's height with what the wrapped notice needs. It has to follow the font,
    // the width and setWordWrap, since all three decide the number of lines.
    Label1->setFixedHeight(Label1->heightForWidth(Label1->width()));

    // Wrapped at blanks only: the address and "e-posta" stay whole.
    lblDisclaimer = new widgets::BlankWrapLabel(feedbackText(), this);
    lblDisclaimer->setGeometry(widgets::twipsRect(240, 3540, 3870, 750));
    lblDisclaimer->setFont(widgets::timesNewRoman(9));
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDisclaimer->setAutoFillBackground(true);
    QPalette dp = lblDisclaimer->palette();
    dp.setColor(QPalette::WindowText, widgets::designerColour(0xFFFFFF));
    dp.setColor(QPalette::Window, blue);
    lblDisclaimer->setPalette(dp);

    cmdOK = button(this, QStringLiteral("TAMAM"), widgets::twipsRect(4275, 3555, 1260, 345));
    // Enter presses this button.
    cmdOK->setDefault(true);
    cmdSysInfo = button(this, QStringLiteral("&Sistem Bilgisi"), widgets::twipsRect(4290, 3930, 1245, 345));
    connect(cmdOK, &QPushButton::clicked, this,
            [this] { guarded("cmdOK_Click", [this] { cmdOK_Click(); }); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });
    setTabOrder(cmdOK, cmdSysInfo);
}

// Runs a handler and reports what it throws, so that the exception does not escape into Qt's event
// loop. A failure in Form_Load gives the location "(Form_Load) / (frmAbout)."; exceptions not
// derived from std::exception still pass through.
void FrmAbout::guarded(const char* handler, const std::function<void()>& body) {
    const QString location =
        QStringLiteral("(") + QString::fromLatin1(handler) + QStringLiteral(") / (frmAbout).");
    auto report = [&](int number, const QString& description) {
        m_windows.context().messages->show(platform::errorReportText(number, description, location),
                                           QString(), platform::MessageBoxes::Buttons::Ok,
                                           platform::MessageBoxes::Icon::Critical);
    };
    try {
        body();
    } catch (const platform::Failure& f) {
        report(f.number(), f.description());
    } catch (const mapdb::DbError& e) {
        report(e.engineCode(), e.message());
    } catch (const std::exception& e) {
        // The general case carries no number, so it reports 0. It must stay last: Failure is
        // itself a std::exception, and would lose its number here if this clause came first.
        report(0, QString::fromLocal8Bit(e.what()));
    }
}

void FrmAbout::Form_Load() {
    // Only places the box; unlike the start window's Form_Load it does not show it.
    guarded("Form_Load", [this] { widgets::placeAtTopCentre(this, clientWidthTwips); });
}

void FrmAbout::cmdOK_Click() {
    close();
}

void FrmAbout::reject() {
    // Escape arrives here. QDialog's own reject would end the dialog without running this class's
    // closeEvent, and the start window would not be restored.
    close();
}

void FrmAbout::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    guarded("Form_Unload", [&] { Form_Unload(cancel); });
    // Form_Unload leaves cancel alone, and guarded reports its errors without passing them on, so
    // the box closes even when restoring the start window fails. QDialog::closeEvent is not
    // called, as it would call reject() again.
    event->setAccepted(!cancel);
}

void FrmAbout::Form_Unload(bool&) {
    // Once let go, the next touch builds a fresh box. Touching the start window loads it if needed
    // (its Form_Load places and shows it), then brings it back to its normal state.
    Form1* start = m_windows.form1();
    // Clears just these two bits, so a window that was neither minimised nor maximised keeps its
    // state.
    start->setWindowState(start->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void FrmAbout::cmdSysInfo_Click() {
    widgets::AppContext& ctx = m_windows.context();
    // The context may supply its own registry reader and file check; where it has none, the
    // system's are used. The launcher works on references, so the reader is held here until the
    // launcher is gone.
    const std::unique_ptr<sysinfo::RegistryReader> registry =
        ctx.registry ? ctx.registry() : sysinfo::systemRegistry();
    // The message boxes and the process starter have no such fallback: both must be set in the
    // context before this button is used.
    sysinfo::SysInfoLauncher launcher(*registry, *ctx.messages, *ctx.processes,
                                      ctx.isOrdinaryFile ? ctx.isOrdinaryFile : sysinfo::isOrdinaryFile);
    launcher.cmdSysInfo_Click();
}

void FrmAbout::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the lines come out on top of the background.
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(widgets::designerColour(0xFFFFFF), 2));
    // A white line two pixels thick at y = 226 and a grey one at y = 228 together look like a
    // groove, between the notice and the feedback text. They are drawn on the dialog itself, so a
    // control placed there would cover them.
    painter.drawLine(widgets::px(150), widgets::px(3390), widgets::px(5699), widgets::px(3390));
    painter.setPen(QPen(widgets::designerColour(0x808080), 1));
    painter.drawLine(widgets::px(120), widgets::px(3420), widgets::px(5684), widgets::px(3420));
}

} // namespace karvelo::shell
