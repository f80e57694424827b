/*
 * Builds the start window and handles its two clicks and its closing. The constructor only makes
 * the controls, using the city that Windows holds; Form_Load then places the window and shows it.
 * Clicks are handed to Windows, which opens the other windows. Closing runs from closeEvent
 * through Form_Unload, where the user's answer either keeps the window or ends the program.
 */
#include "shell/form1.h"

#include "platform/messageboxes.h"
#include "shell/windows.h"
#include "widgets/appcontext.h"
#include "widgets/fonts.h"
#include "widgets/graphicalbutton.h"
#include "widgets/imagecontrol.h"
#include "widgets/placement.h"
#include "widgets/twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QToolButton>

namespace karvelo::shell {

namespace {

constexpr int clientWidthTwips = 11880;
constexpr int clientHeightTwips = 8070;

QLabel* titleLabel(QWidget* parent, const QString& text, int left, int top, QColor colour,
                   const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->move(widgets::px(left), widgets::px(top));
    // Fitted after setFont, because the size the text needs depends on the font.
    l->adjustSize();
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

widgets::ImageControl* picture(QWidget* parent, const QString& path, const QRect& geometry) {
    auto* image = new widgets::ImageControl(parent);
    image->setStretch(true);
    image->setGeometry(geometry);
    image->setPicture(QPixmap(path));
    return image;
}

// The middle of the picture in the proportions of box: a city's own picture fills the frame without being
// squeezed, whatever its shape.
QPixmap croppedTo(const QPixmap& picture, QSize box) {
    if (picture.isNull() || box.isEmpty())
        return picture;
    // The largest part with the box's proportions that fits in the picture. For the 458 x 300 box
    // of Image1 and a 1000 x 1000 picture this is 1000 x 655, cut from y = 172, so equal strips
    // are lost above and below.
    const QSize part = box.scaled(picture.size(), Qt::KeepAspectRatio);
    return picture.copy(
        QRect(QPoint((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2), part));
}

} // namespace

Form1::Form1(Windows& windows) : QWidget(nullptr), m_windows(windows) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("MIRSOLVAN"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/karvelo.ico")));
    resize(widgets::px(clientWidthTwips), widgets::px(clientHeightTwips));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, widgets::designerColour(0xFFFFFF));
    setPalette(p);

    const CityShown& city = windows.city();
    Image1 = new widgets::ImageControl(this);
    Image1->setStretch(true);
    Image1->setGeometry(widgets::twipsRect(2505, 1680, 6870, 4500));
    // The crop takes its proportions from the control's size, so setGeometry has to come first.
    Image1->setPicture(croppedTo(city.picture, Image1->size()));
    Image1->setToolTip(QStringLiteral("Lütfen, Tıklayınız"));
    Image1->setAccessibleName(QStringLiteral("Lütfen, Tıklayınız"));
    Image1->setClickable(true);
    connect(Image1, &widgets::ImageControl::clicked, this, &Form1::Image1_Click);

    // The dark red title over a light red copy of itself one pixel right and two down: a shadow.
    const QFont title = widgets::tahoma(24, true);
    // Siblings stack in the order they are made, so the shadow must be created before the title
    // that lies over it.
    Label2[0] = titleLabel(this, city.name, 2895, 1050, widgets::designerColour(0x8080FF), title);
    Label2[1] = titleLabel(this, city.name, 2880, 1020, widgets::designerColour(0x000080), title);
    Label1 = titleLabel(this, QStringLiteral("DETAYLI VE ARANABİLİR KARVELO HARİTASI"), 3045, 6240,
                        widgets::designerColour(0x4A4A4A), widgets::tahoma(12, true));

    Image2 = picture(this, QStringLiteral(":/assets/emblem.gif"), widgets::twipsRect(60, 7230, 1110, 780));
    Image3 =
        picture(this, QStringLiteral(":/assets/wordmark.gif"), widgets::twipsRect(1170, 7530, 2385, 345));
    Command2 = widgets::graphicalButton(this, widgets::twipsRect(3600, 7530, 345, 345), QString(),
                                        QStringLiteral(":/assets/info.ico"),
                                        widgets::designerColour(0xC9AAB6), QStringLiteral("Hakkında"));
    connect(Command2, &QToolButton::clicked, this, &Form1::Command2_Click);
    setTabOrder(Image1, Command2);
}

void Form1::Form_Load() {
    // Placed before it is shown, so that it does not appear elsewhere and then jump.
    widgets::placeAtTopCentre(this, clientWidthTwips);
    show();
}

void Form1::Image1_Click() {
    m_windows.showForm4();
}

void Form1::Command2_Click() {
    m_windows.showAbout();
}

void Form1::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    Form_Unload(cancel);
    // An accepted close also deletes the window, because of WA_DeleteOnClose.
    event->setAccepted(!cancel);
}

void Form1::Form_Unload(bool& cancel) {
    // Only No keeps the window open. With any other answer endProgram() is needed, since closing
    // the last window does not quit the application (setUpApplication turns that off).
    if (m_windows.context().messages->ask(quitQuestion()) == platform::MessageBoxes::Answer::No) {
        cancel = true;
        return;
    }
    m_windows.endProgram();
}

} // namespace karvelo::shell
