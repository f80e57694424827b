#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QCache>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

class QPainter;

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace karvelo::widgets {

// Window measures are given in twips, 15 to the pixel.
inline constexpr int twipsPerPixel = 15;
constexpr int px(int twips) {
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}
QRect twipsRect(int left, int top, int width, int height);

// &H00BBGGRR& as the window designer writes colours.
QColor designerColour(std::uint32_t bgr);

// The mark of a place on a map: a ring round centre, size pixels across, drawn the same on the screen and
// on paper. On the screen it keeps one size at every zoom: a place is to be found, not measured.
void drawPlaceMarker(QPainter& painter, QPointF centre, double size);
inline constexpr double placeMarkerSize = 30;
// The ring's radius, as a share of the size.
inline constexpr double placeMarkerRing = 0.35;

// A picture control. Stretching on: the picture is drawn at the control's size. Off: the control
// takes the size of its picture, and of every picture put in later. Sizes and positions in pixels.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    void setPicture(QPixmap picture);
    void setPicture(QImage&& picture);
    const QPixmap& picture() const { return m_picture; }
    // 0 when the control holds no picture.
    qint64 handle() const { return m_picture.isNull() ? 0 : m_picture.cacheKey(); }

    bool stretch() const { return m_stretch; }
    void setStretch(bool on);

    // A marker over one pixel of the picture, drawn wherever the picture is drawn at the control's
    // size; a new picture takes it away. A pixel outside the picture marks nothing.
    void setMarker(std::optional<QPoint> pixel);
    std::optional<QPoint> marker() const { return m_marker; }
    // Where the marked pixel's centre stands on the control, in its own coordinates.
    std::optional<QPointF> markerPosition() const;
    // The picture's pixel under a point of the control; nothing off the picture.
    std::optional<QPoint> pictureAt(QPointF position) const;

    // The click can also come from the keyboard (Space or Enter) once the control takes focus.
    void setClickable(bool on);
    // A single-line border around the control.
    void setBorder(bool on) { m_border = on; }

    QString tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

Q_SIGNALS:
    void clicked();
    // The marker came, moved or went (a new picture takes it away).
    void markerChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPixmap m_picture;
    bool m_showFocus = false; // a frame only when the keyboard brought the focus
    bool m_stretch = false;
    bool m_border = false;
    std::optional<QPoint> m_marker;
    QString m_tag;
};

// Rows a list shows without holding them: the list asks for the rows on screen as it needs them and keeps
// only a few pages of them, so that a list of ten million entries costs what one screenful does.
class ListRows {
public:
    virtual ~ListRows() = default;
    virtual int count() const = 0;
    // The rows [first, first + n): their texts in UTF-8, item data and neighbourhoods (UTF-8; empty:
    // none, and the list may be left short where the rest have none); fewer past the end, none when they
    // could not be read.
    virtual void read(int first, int n, QList<QByteArray>& texts, QList<std::int32_t>& itemData,
                      QList<QByteArray>& neighbourhoods) = 0;
    // Where an entry of this text would stand in the list's order: the first row not before it.
    virtual int positionOf(const QString& text) = 0;
    // Whether the rows changed since they were counted (another desk's edit); counted again when so.
    virtual bool changed() = 0;
    // Rows still being counted (a broad search): the list calls countMore() whenever it is idle, and shows
    // the rows count() has grown by, until complete().
    virtual bool complete() const { return true; }
    virtual void countMore() {}
};

// The place list's rows: text and a 32-bit item data per entry. The texts lie as UTF-8 in one block with an
// end offset per row, the item data in one array: a million entries are a handful of allocations (shared
// with the recordset they came from, when they are all of it), and only the rows the view shows become
// QStrings. Or the rows stay where they are (ListRows) and only the pages the view reads are kept.
class ListBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListBoxModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    void append(QByteArrayView utf8, std::int32_t itemData);
    // Appends whole blocks: row r's text is utf8[ends[r - 1], ends[r]) (from 0 for the first), its item
    // data itemData[r]. An empty list takes the blocks over without a copy.
    void appendBlocks(const QByteArray& utf8, const QList<std::uint32_t>& ends,
                      const QList<std::int32_t>& itemData);
    // Rows added between beginFill and endFill reach the view in one reset.
    void beginFill(size_t expectedRows = 0);
    void endFill();

    // Shows rows read as they are needed, in place of any held.
    void showRows(std::unique_ptr<ListRows> rows);
    ListRows* shownRows() const { return m_rows.get(); }
    // Counts the shown rows again and tells the view, after they changed.
    void recount();

    QString text(int row) const;
    std::int32_t itemData(int row) const;
    void setItemData(int row, std::int32_t value) { m_data[row] = value; }

    // What tells an entry apart from a neighbour of the same text (equal names stand together in the
    // list's orders): its neighbourhood, or without one its sheet ("PAFTA 1203", from the item data);
    // empty for an entry whose text stands once. The view shows it beside the text, and a screen reader
    // hears it after the text; the entry's text stays the name alone.
    QString note(int row) const;
    static constexpr int NoteRole = Qt::UserRole + 1;
    // The entries' neighbourhoods (UTF-8; empty: none), row for row with the entries held, for the rows
    // appended last (the list may stop short where the rest have none); rows read as needed bring their
    // own (ListRows::read).
    void setNeighbourhoods(QList<QByteArray> neighbourhoods) { m_neighbourhoods = std::move(neighbourhoods); }

Q_SIGNALS:
    // The shown rows changed since they were counted; recount() brings the view up to date.
    void rowsChanged();
    // Rows still being counted grew by some at the end.
    void rowsGrew();
    // Rows being counted are all counted.
    void countingEnded();

private:
    static constexpr int pageRows = 128;
    struct Page {
        QList<QByteArray> texts;
        QList<std::int32_t> itemData;
        QList<QByteArray> neighbourhoods;
    };
    // The page that holds the row, read if it is not kept.
    const Page& page(int row) const;
    // Whether the shown rows changed since they were counted; when they did, the pages kept go, and the view
    // is brought up to date once the event loop comes back (not in the middle of a paint or a count).
    bool changeNoticed() const;
    // Counts rows still being counted a little further, once the event loop is idle again.
    void countOn();

    QByteArray m_bytes;          // every entry's UTF-8, one after the other
    QList<std::uint32_t> m_ends; // where each entry's bytes end
    QList<std::int32_t> m_data;
    QList<QByteArray> m_neighbourhoods;
    bool m_filling = false;
    std::unique_ptr<ListRows> m_rows;
    int m_shownCount = 0; // the rows the view was told of
    mutable QCache<int, Page> m_pages{64};
    mutable bool m_changeTold = false;
    QTimer m_counting;
};

// A list box in the manner of the platform's: Clear, addUtf8Item, ItemData, ListCount, ListIndex, Text.
// Click is raised when the user selects an entry by mouse or keyboard, never by the program's fills.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void Clear();
    // AddItem, for a text in UTF-8 as the database gives it.
    void addUtf8Item(QByteArrayView utf8);
    // Shows rows read only as they come into view (see ListRows); Clear or a fill ends it.
    void showRows(std::unique_ptr<ListRows> rows) { m_model.showRows(std::move(rows)); }
    // Whether the shown rows are still being counted (they grow until they are all counted).
    bool counting() const { return m_model.shownRows() && !m_model.shownRows()->complete(); }
    // AddItem and ItemData for many entries at once (see ListBoxModel::appendBlocks).
    void addUtf8Items(const QByteArray& utf8, const QList<std::uint32_t>& ends,
                      const QList<std::int32_t>& itemData) {
        m_model.appendBlocks(utf8, ends, itemData);
    }
    int NewIndex() const { return m_model.rowCount() - 1; }
    void setItemData(int index, std::int32_t value) { m_model.setItemData(index, value); }
    std::int32_t ItemData(int index) const { return m_model.itemData(index); }
    int ListCount() const { return m_model.rowCount(); }
    // See ListBoxModel::note and setNeighbourhoods.
    QString note(int index) const { return m_model.note(index); }
    void setNeighbourhoods(QList<QByteArray> neighbourhoods) {
        m_model.setNeighbourhoods(std::move(neighbourhoods));
    }
    int ListIndex() const;
    void setListIndex(int index);
    QString List(int index) const { return m_model.text(index); }
    // The selected entry's text; empty when none is selected.
    QString Text() const;

    // Appends rows without telling the view row by row; the view is told once at the end.
    class Fill {
    public:
        explicit Fill(ListBox& list, int expectedRows = 0) : m_list(list) {
            m_list.m_model.beginFill(size_t(std::max(expectedRows, 0)));
        }
        ~Fill() { m_list.m_model.endFill(); }
        Fill(const Fill&) = delete;
        Fill& operator=(const Fill&) = delete;

    private:
        ListBox& m_list;
    };

Q_SIGNALS:
    void Click();
    // The rows shown by showRows changed under the list (another desk's edit) and were counted again: the
    // same entry stays selected where it is still there. Also when rows still being counted grew.
    void rowsRecounted();
    // The shown rows that were being counted are all counted (after the last rowsRecounted).
    void countingEnded();

protected:
    // Typing to jump: on rows read as needed, the jump is found through the rows' own order, not by
    // reading every entry.
    void keyboardSearch(const QString& search) override;
    // A single-selection list keeps its entry until the user chooses another: a click beside the
    // entries, or a Ctrl+click or Ctrl+Space on the chosen one, leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void takeChangedRows();

    ListBoxModel m_model;
    bool m_quiet = false; // a selection the program makes again after a recount raises no Click
    std::optional<std::pair<QString, std::int32_t>> m_picked; // the selected entry of rows read as needed
    QString m_typed;
    QElapsedTimer m_typedAt;
};

// The text broken into lines no wider than width, at blanks only: a word (also one with a hyphen, such
// as "e-posta") is never split, one too long for a line stands alone. The blanks at a break go; those
// before the first word stay.
QStringList wrapAtBlanks(const QString& text, const QFontMetricsF& metrics, qreal width);

// A label that wraps its text at blanks only (wrapAtBlanks), from its top-left corner.
class BlankWrapLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The lines as drawn at the label's present width and font.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A single-line text box that can pass each typed character through a filter (the place boxes upper-case
// the Turkish way) and reports released keys.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    // What one typed, printable character becomes.
    using TypingFilter = QString (*)(const QString& typed);

    explicit TextBox(QWidget* parent = nullptr);
    void setTypingFilter(TypingFilter filter) { m_filter = filter; }

Q_SIGNALS:
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TypingFilter m_filter = nullptr;
};

// A label in a colour and font of its own, sized by the caller.
QLabel* colouredLabel(QWidget* parent, const QString& text, QColor colour, const QFont& font);

// A graphical button: a picture, its caption (if any) below it, a face colour.
QToolButton* graphicalButton(QWidget* parent, const QRect& geometry, const QString& caption,
                             const QString& iconPath, QColor face, const QString& toolTip = QString());

} // namespace karvelo::widgets
