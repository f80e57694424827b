/*
 * Shows nine clickable tiles and opens the clicked one in the main window. Each tile's tag holds a
 * sheet number as text; a click reads it, fetches that sheet over a database connection of its
 * own, and hands the picture to the main window's sheet viewer. The main window is then refreshed
 * through harita() and brought forward.
 */
#include "shell/form2.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/numbers.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "platform/messageboxes.h"
#include "shell/form4.h"
#include "shell/windows.h"
#include "viewer/sheetviewer.h"
#include "widgets/appcontext.h"
#include "widgets/imagecontrol.h"
#include "widgets/twips.h"

#include <QLineEdit>
#include <QScreen>

namespace karvelo::shell {

using widgets::ImageControl;
using widgets::px;

Form2::Form2(Windows& windows) : QWidget(nullptr), m_windows(windows) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("MIRSOLVAN"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/karvelo.ico")));
    // The title bar's parts are named one by one, which leaves out the minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(px(8685), px(8070));
    for (int i = 0; i < 9; ++i) {
        auto* tile = new ImageControl(this);
        tile->setObjectName(QStringLiteral("Image1_%1").arg(i));
        tile->setStretch(true);
        tile->setBorder(true);
        // Column is i % 3 and row is i / 3: tile 5 lies in column 2, row 1, at pixel (386, 181).
        tile->setGeometry(widgets::twipsRect((i % 3) * 2895, (i / 3) * 2715, 2895, 2715));
        tile->setToolTip(QStringLiteral("Tıklayarak Haritayı Görebilirsiniz"));
        tile->setClickable(true);
        connect(tile, &ImageControl::clicked, this, [this, i] { Image1_Click(i); });
        Image1[i] = tile;
        // Until the viewer fills a tile, a click on it asks for sheet 0.
        setTileTag(i, QStringLiteral("0"));
    }
    for (int i = 1; i < 9; ++i)
        setTabOrder(Image1[i - 1], Image1[i]);
}

void Form2::showTiles() {
    show();
    raise();
}

void Form2::Form_Load() {
    // At the main window's left edge and the top of the screen.
    const QScreen* s = screen();
    const int top = s ? s->geometry().top() : 0;
    // Without a loaded main window the screen's own left edge is used, which need not be 0 on a
    // second monitor.
    const int left = m_windows.form4Loaded() ? m_windows.form4()->x() : (s ? s->geometry().left() : 0);
    move(left, top);
}

void Form2::Image1_Click(int index) {
    const widgets::AppContext& ctx = m_windows.context();
    // Declared outside both try blocks, so the connection outlives the recordset read from it.
    std::unique_ptr<mapdb::Database> own;
    try {
        own = ctx.openDatabase();
    } catch (const mapdb::DbError& e) {
        ctx.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
        return;
    }
    Form4* main = m_windows.form4();
    if (!main)
        return;
    viewer::SheetViewer& sheetViewer = main->sheetViewer();
    // The main window's start-up stretches the overview sheet; a sheet chosen here is shown at its
    // own size.
    sheetViewer.Image1->setStretch(false);
    try {
        // The handler's own statement and recordset: the main window's sql and rs stay as they are.
        const mapdb::Statement sheet = mapdb::statements::sheet(mapdb::leadingNumber(Image1[index]->tag()));
        const auto found = own->OpenRecordset(sheet);
        if (found->RecordCount() != 0) {
            sheetViewer.showStoredPicture(*found, "resim", sheetViewer.Image1, [&] {
                main->Text2->setText(found->Fields(QStringLiteral("sno")).toText());
            });
        }
    } catch (const mapdb::DbError& e) {
        ctx.messages->tell(e.message(), platform::MessageBoxes::Icon::Critical);
        return;
    }
    // Also reached when no sheet was found: the old picture then stays, but the main window still
    // comes forward.
    main->harita();
    main->setWindowState(main->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    bringForward(main);
}

} // namespace karvelo::shell
