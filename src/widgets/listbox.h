#pragma once

#include "widgets/listboxmodel.h"

#include <QElapsedTimer>
#include <QListView>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace karvelo::widgets {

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

} // namespace karvelo::widgets
