#pragma once

#include <QObject>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QWidget;

namespace karvelo::mapdb {
class DbError;
class Recordset;
struct Statement;
} // namespace karvelo::mapdb

namespace karvelo::widgets {
class AtlasState;
class ListBox;
class TextBox;
} // namespace karvelo::widgets

namespace karvelo::places {

// The main window's place list: the letter buttons, the list with its count label, the place-name and
// search boxes and the three editing buttons, with their handlers. The window places the controls; the
// state the parts share comes from it as an AtlasState.
class PlaceList : public QObject {
    Q_OBJECT
public:
    // The letter buttons Command1(0) to Command1(28) go into letterFrame; "Yerler", Command1(29), and
    // every other control into window.
    PlaceList(widgets::AtlasState& state, QWidget* window, QWidget* letterFrame);

    void listele();
    void harita();
    void Command1_Click(int index);
    void Command5_Click();
    void Text6_KeyUp(int key, Qt::KeyboardModifiers shift);
    void Text3_KeyUp(int key, Qt::KeyboardModifiers shift);
    void List1_Click();

    // Place editing.
    void Command6_Click();
    void Command4_Click();
    void Command7_Click();
    // The picked place's point on its sheet: set to a pixel of the sheet's picture, or taken away.
    bool markPickedPlace(std::optional<QPoint> point);

    // The start-up's fill: every place, into rs. false when there is none (the list stays empty).
    bool listAll();

    // The count label's text: the number of entries followed directly by the suffix.
    void setCountLabel(const QString& suffix);

    static QString letterCaption(int index);

    // From how many places the list of every place, of a letter or of a sheet shows a window onto its
    // index, read as it scrolls, rather than reading them all; below it one read of them all is faster.
    void setWindowedFrom(std::int64_t places) { m_windowFrom = places; }

    std::array<QToolButton*, 30> Command1;
    widgets::ListBox* List1;
    QLabel* Label2;
    widgets::TextBox* Text3;
    QToolButton* Command4;
    QToolButton* Command6;
    QToolButton* Command7;
    widgets::TextBox* Text6;
    QToolButton* Command5;

private:
    // Adds one entry per row from the recordset's current row to its end.
    void walkPlaces(mapdb::Recordset& places);
    // The variant-A fill of listele and the letter filter (and of the start-up): into rs; when no row
    // comes back the list stays empty, the label keeps its text and the answer is false.
    bool fillIntoRs(const mapdb::Statement& statement, const QString& suffix);
    // The variant-B fill of harita and the search: a recordset of the caller's own, the label set always.
    void fillOwn(const mapdb::Statement& statement);
    // Shows a list statement's rows as a window onto its index (mapdb/namewindow.h) where it has one of
    // m_windowFrom places or more: the window's count then (0: none shown); nothing when the rows are to
    // be read whole.
    std::optional<std::int64_t> showWindow(const mapdb::Statement& statement);
    // When the search as typed found nothing: the names found forgivingly, marked as similar.
    void forgive(const QString& text);
    // The text of a search still being counted when its click returned, to be looked at forgivingly if it
    // ends with nothing found.
    std::optional<QString> m_forgiveWhenCounted;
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
    // Rename, delete and mark: no picked place, no question; the question names the place; on Yes the
    // write, then (relist) the places of the sheet on show. true once written.
    bool changePickedPlace(const QString& questionEnd, const std::function<void(const PlaceToChange&)>& write,
                           bool relist = true);

    // A page of a window that could not be read: told once, after the paint that asked for it.
    void tellReadFailure(const mapdb::DbError& failure);

    widgets::AtlasState& m_state;
    std::int64_t m_windowFrom = 20000;
    QString m_countSuffix; // the count label's suffix, for a window's count when it changes
    std::shared_ptr<mapdb::DbError> m_failureToTell;
};

} // namespace karvelo::places
