/*
 * Serves list rows from one of two sources: blocks held here, or a ListRows object whose rows are
 * read in pages and cached. m_rows decides which, and text, itemData, note and rowCount each
 * follow it. For a ListRows source, a timer carries an unfinished count on in small steps, and a
 * change found while reading or counting is announced through rowsChanged, after which the
 * receiver is expected to call recount. The row count given to the view moves only inside a model
 * reset or insert.
 */
#include "widgets/listboxmodel.h"

#include <algorithm>
#include <limits>

namespace karvelo::widgets {

ListBoxModel::ListBoxModel(QObject* parent) : QAbstractListModel(parent) {
    // With no interval set, the timer fires once the event loop has handled its waiting events.
    // Being single-shot, it is started again after each counting step, so painting and input get
    // their turn in between.
    m_counting.setSingleShot(true);
    connect(&m_counting, &QTimer::timeout, this, &ListBoxModel::countOn);
}

int ListBoxModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // The stored count, not m_rows->count(), which may already be ahead of what the view was told.
    return m_rows ? m_shownCount : static_cast<int>(m_ends.size());
}

// Row 300 lies in page 300 / 128 = 2, which starts at row 256, at place 300 % 128 = 44. The
// reference is good only until the next call that may read or drop pages, since an insert into the
// full cache deletes the page least recently used.
const ListBoxModel::Page& ListBoxModel::page(int row) const {
    const int number = row / pageRows;
    if (const Page* kept = m_pages.object(number))
        return *kept;
    // A page read after another desk's change would not fit the pages kept from before it.
    changeNoticed();
    auto* read = new Page;
    m_rows->read(number * pageRows, pageRows, read->texts, read->itemData, read->neighbourhoods);
    m_pages.insert(number, read);
    return *read;
}

bool ListBoxModel::changeNoticed() const {
    // One announcement per change: the flag stays set until recount or showRows clears it, so the
    // many reads of one paint do not queue a signal each.
    if (m_changeTold || !m_rows->changed())
        return false;
    m_changeTold = true;
    m_pages.clear();
    QMetaObject::invokeMethod(const_cast<ListBoxModel*>(this), &ListBoxModel::rowsChanged,
                              Qt::QueuedConnection);
    return true;
}

QString ListBoxModel::text(int row) const {
    if (!m_rows) {
        // With ends 3 and 7, row 0 is bytes 0 to 3 and row 1 is bytes 3 to 7.
        const std::uint32_t begin = row == 0 ? 0 : m_ends.at(row - 1);
        return QString::fromUtf8(m_bytes.constData() + begin, qsizetype(m_ends.at(row) - begin));
    }
    const Page& p = page(row);
    const qsizetype at = row % pageRows;
    // A page can hold fewer rows than asked for, when the read failed or the rows ran out; such a
    // row shows as empty text, and itemData gives 0 for it.
    return at < p.texts.size() ? QString::fromUtf8(p.texts.at(at)) : QString();
}

std::int32_t ListBoxModel::itemData(int row) const {
    if (!m_rows)
        return m_data.at(row);
    const Page& p = page(row);
    const qsizetype at = row % pageRows;
    return at < p.itemData.size() ? p.itemData.at(at) : 0;
}

void ListBoxModel::showRows(std::unique_ptr<ListRows> rows) {
    beginResetModel();
    m_bytes = QByteArray();
    m_ends = {};
    m_neighbourhoods = {};
    m_data = {};
    m_pages.clear();
    m_rows = std::move(rows);
    // Taken inside the reset, so the view finds the count and the new source together.
    m_shownCount = m_rows ? m_rows->count() : 0;
    m_changeTold = false;
    endResetModel();
    if (m_rows && !m_rows->complete())
        m_counting.start();
}

void ListBoxModel::recount() {
    if (!m_rows)
        return;
    beginResetModel();
    m_pages.clear();
    m_shownCount = m_rows->count();
    m_changeTold = false;
    endResetModel();
    if (!m_rows->complete())
        m_counting.start();
}

void ListBoxModel::countOn() {
    if (!m_rows || m_rows->complete())
        return;
    // Counts from before another desk's change would not add up with those after it: the rows are
    // counted again from the start, and the count goes on from there.
    if (changeNoticed())
        return;
    m_rows->countMore();
    const int counted = m_rows->count();
    if (counted > m_shownCount) {
        // The page that held the last rows was read short: it is read again, whole.
        m_pages.remove(m_shownCount / pageRows);
        // From 200 shown to 500 counted, rows 200 to 499 are inserted, and page 200 / 128 = 1 has
        // been dropped because it held only rows 128 to 199. It goes before the insert is
        // announced, as the view may read rows again at once.
        beginInsertRows({}, m_shownCount, counted - 1);
        m_shownCount = counted;
        endInsertRows();
        Q_EMIT rowsGrew();
    }
    // Runs also when this step found no new rows, so a stretch without matches does not end the
    // count.
    if (!m_rows->complete())
        m_counting.start();
    else
        Q_EMIT countingEnded();
}

QString ListBoxModel::note(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    const QString name = text(row);
    // Only direct neighbours are compared: in A, B, B, C the two middle rows get a note. Each
    // comparison may read another page, so the page itself is fetched afterwards.
    if (!(row > 0 && text(row - 1) == name) && !(row + 1 < rowCount() && text(row + 1) == name))
        return {};
    if (!m_rows && row < m_neighbourhoods.size() && !m_neighbourhoods.at(row).isEmpty())
        return QString::fromUtf8(m_neighbourhoods.at(row));
    if (m_rows) {
        const Page& p = page(row);
        const qsizetype at = row % pageRows;
        if (at < p.neighbourhoods.size() && !p.neighbourhoods.at(at).isEmpty())
            return QString::fromUtf8(p.neighbourhoods.at(at));
    }
    return QStringLiteral("PAFTA ") + QString::number(itemData(row));
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const {
    // The range is checked here because text and itemData do not check it themselves.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row());
    case Qt::AccessibleTextRole: {
        const QString shown = note(index.row());
        return shown.isEmpty() ? text(index.row()) : text(index.row()) + QStringLiteral(", ") + shown;
    }
    case Qt::UserRole:
        return itemData(index.row());
    case NoteRole:
        return note(index.row());
    default:
        return {};
    }
}

void ListBoxModel::clear() {
    beginResetModel();
    // Handing the blocks back, not only emptying them: a list of a million entries followed by one of ten
    // would keep the larger's memory otherwise.
    m_bytes = QByteArray();
    m_ends = {};
    m_neighbourhoods = {};
    m_data = {};
    m_rows.reset();
    m_pages.clear();
    m_shownCount = 0;
    // A step still pending for the old rows has nothing left to count.
    m_counting.stop();
    endResetModel();
}

void ListBoxModel::append(QByteArrayView utf8, std::int32_t itemData) {
    // The offsets are 32-bit: a list stops growing at 4 GiB of text rather than wrap around.
    if (size_t(m_bytes.size()) + size_t(utf8.size()) > std::numeric_limits<std::uint32_t>::max())
        return;
    const auto add = [&] {
        m_bytes.append(utf8);
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        m_data.push_back(itemData);
    };
    // During a fill the reset opened by beginFill is still open, so the row goes in without an
    // announcement of its own.
    if (m_filling) {
        add();
        return;
    }
    const int row = rowCount();
    beginInsertRows({}, row, row);
    add();
    endInsertRows();
}

void ListBoxModel::appendBlocks(const QByteArray& utf8, const QList<std::uint32_t>& ends,
                                const QList<std::int32_t>& itemData) {
    const qsizetype rows = std::min(ends.size(), itemData.size());
    if (rows == 0)
        return;
    if (!m_filling)
        beginInsertRows({}, rowCount(), rowCount() + int(rows) - 1);
    // Qt's containers share their data on assignment, so nothing is copied here. It needs an empty
    // list, where the offsets already count from 0, and equally long lists, so that ends and item
    // data stay row for row.
    if (m_ends.isEmpty() && rows == ends.size() && rows == itemData.size()) {
        m_bytes = utf8;
        m_ends = ends;
        m_data = itemData;
    } else {
        // The offsets are rebuilt on the bytes already held: after 10 bytes, ends of 3 and 7
        // become 13 and 17.
        for (qsizetype r = 0; r < rows; ++r) {
            const std::uint32_t begin = r == 0 ? 0 : ends.at(r - 1);
            if (size_t(m_bytes.size()) + (ends.at(r) - begin) > std::numeric_limits<std::uint32_t>::max())
                break;
            m_bytes.append(utf8.constData() + begin, qsizetype(ends.at(r) - begin));
            m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
            m_data.push_back(itemData.at(r));
        }
    }
    if (!m_filling)
        endInsertRows();
}

// Opens a reset that only endFill closes, so the two must come in pairs; ListBox::Fill ties them
// to its lifetime. The expected number only reserves room, and more rows may follow.
void ListBoxModel::beginFill(size_t expectedRows) {
    beginResetModel();
    m_ends.reserve(m_ends.size() + qsizetype(expectedRows));
    m_data.reserve(m_data.size() + qsizetype(expectedRows));
    m_filling = true;
}

void ListBoxModel::endFill() {
    // Cleared before the reset ends, so that a row appended by a listener of that reset is
    // announced in the normal way.
    m_filling = false;
    endResetModel();
}

} // namespace karvelo::widgets
