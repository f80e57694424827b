#pragma once

#include "widgets/listrows.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QCache>
#include <QList>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace karvelo::widgets {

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

} // namespace karvelo::widgets
