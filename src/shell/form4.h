#pragma once

#include "mapdb/database.h"
#include "mapdb/recordset.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QScrollBar;
class QToolButton;

namespace karvelo::shell {

class ImageControl;
class ListBox;
class TextBox;
class Windows;

// The main window: the atlas itself. 792 x 538 pixels inside; the viewport measures in pixels.
// Controls, handlers and the shared state (db, rs, sql and the hidden boxes Text2 and Text4) keep
// the designer names so that each behaviour can be found by its name.
class Form4 : public QWidget {
    Q_OBJECT
public:
    explicit Form4(Windows& windows);
    ~Form4() override;

    // The start-up. false when the map database could not be opened: the user has been told, and
    // the window is not to be shown.
    bool Form_Load();

    // Place list.
    void listele();
    void harita();
    void Command1_Click(int index);
    void Command5_Click();
    void Text6_KeyUp(int key, Qt::KeyboardModifiers shift);
    void Text3_KeyUp(int key, Qt::KeyboardModifiers shift);

    // Place editing.
    void Command6_Click();
    void Command4_Click();
    void Command7_Click();

    // Sheet selection and stepping.
    void List1_Click();
    void Command2_Click(int index);

    // Zoom and scroll.
    void Command8_Click();
    void Command9_Click();
    void HScroll1_Change();
    void VScroll1_Change();

    // Mosaic and printing.
    void Command14_Click();
    void Command10_Click();

    // Shared state.
    std::unique_ptr<mapdb::Database> db;
    std::unique_ptr<mapdb::Recordset> rs;
    QString sql;

    // Controls.
    std::array<QLabel*, 2> Label1;
    QFrame* Frame1;
    std::array<QToolButton*, 30> Command1;
    ListBox* List1;
    QLabel* Label2;
    TextBox* Text3;
    QToolButton* Command4;
    QToolButton* Command6;
    QToolButton* Command7;
    TextBox* Text6;
    QToolButton* Command5;
    QWidget* Picture1;
    ImageControl* Image1;
    QScrollBar* VScroll1;
    QScrollBar* HScroll1;
    std::array<QToolButton*, 4> Command2;
    QToolButton* Command14;
    QToolButton* Command8;
    QToolButton* Command9;
    QToolButton* Command10;
    ImageControl* Image3;
    QLabel* Label3;
    QLineEdit* Text2;
    QLineEdit* Text4;

    static QString letterCaption(int index);
    static QString webAddress() { return QStringLiteral("www.mirsolvan.example"); }

    // The count label's text: the number of entries followed directly by the suffix.
    void setCountLabel(const QString& suffix);

    // The stored-picture hand-over of the current row's field onto a picture control, decoded in memory;
    // the caller's steps run once the picture is assigned. A picture that cannot be shown leaves the
    // control empty and is told to the user, naming the sheet and why; for a tile (fitToControl: decoded
    // at the tile's size) the reason is given back instead, for the mosaic to tell once for all its tiles.
    QString showStoredPicture(mapdb::Recordset& sheet, const char* field, ImageControl* target,
                              const std::function<void()>& callerSteps = {}, bool fitToControl = false);

private:
    void buildLayout();
    // Opens the map database into db; an old-format file is offered for conversion first.
    bool openDatabase(bool offerConversion = true);
    // Offers to convert an old-format map database in place, keeping the original beside it.
    bool convertOldDatabase();
    // Builds the search index of a file that has none (an old or a converted one), with a progress dialog
    // when that takes more than a moment. Cancelled or impossible, the search scans instead.
    void prepareSearchIndex();
    // Adds one entry per row from the recordset's current row to its end.
    void walkPlaces(mapdb::Recordset& places);
    // The variant-A fill of listele and the letter filter (and of the start-up): into rs; when no row
    // comes back the list stays empty, the label keeps its text and the answer is false.
    bool fillIntoRs(const mapdb::Statement& statement, const QString& suffix);
    // The variant-B fill of harita and the search: a recordset of the caller's own, the label set always.
    void fillOwn(const mapdb::Statement& statement);
    // Runs a handler's body; a database failure is told to the user and ends the handler (false).
    bool guarded(const std::function<void()>& body);
    void fitCountLabel();
    // The one place a rename or delete question names and its write then changes.
    struct PlaceToChange {
        QString name;          // as the question gives it
        std::int64_t bookmark; // the stored row
        QVariant storedNumber; // konno and konad as read
        QVariant storedName;
    };
    // The place numbered Text4: the list's selected entry when it is one of the places with that number
    // (old data may repeat a number), else the first of them; nothing when no such place exists.
    std::optional<PlaceToChange> placeToChange();
    // Rename and delete: no picked place, no question; the question names the place; on Yes the write,
    // then the places of the sheet on show.
    void changePickedPlace(const QString& questionEnd,
                           const std::function<void(const PlaceToChange&)>& write);

    Windows& m_windows;
};

} // namespace karvelo::shell
