#include "widgets/listbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace karvelo::widgets {

namespace {

// Draws an entry as the style does, and its note (ListBoxModel::note) beside its text in a lighter
// colour.
class NotedItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString note = index.data(ListBoxModel::NoteRole).toString();
        if (note.isEmpty())
            return;
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget* view = o.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &o, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QFontMetrics metrics(o.font);
        const int left = textRect.left() + margin + metrics.horizontalAdvance(o.text) +
                         metrics.horizontalAdvance(u' ') * 2;
        const QRect noteRect(left, textRect.top(), textRect.right() - margin - left, textRect.height());
        if (noteRect.width() <= 0)
            return;
        const bool selected = o.state & QStyle::State_Selected;
        QColor colour = o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        colour.setAlphaF(0.55f);
        painter->save();
        painter->setFont(o.font);
        painter->setPen(colour);
        painter->drawText(noteRect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                          metrics.elidedText(note, Qt::ElideRight, noteRect.width()));
        painter->restore();
    }
};

} // namespace

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(this) {
    setModel(&m_model);
    setItemDelegate(new NotedItemDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // The entry as it was read, to be found again should the rows change under the list.
                const int row = ListIndex();
                m_picked = row >= 0 && m_model.shownRows()
                               ? std::optional(std::pair(List(row), ItemData(row)))
                               : std::nullopt;
                if (!selected.isEmpty() && !m_quiet)
                    Q_EMIT Click();
            });
    connect(&m_model, &ListBoxModel::rowsChanged, this, &ListBox::takeChangedRows);
    connect(&m_model, &ListBoxModel::rowsGrew, this, &ListBox::rowsRecounted);
    connect(&m_model, &ListBoxModel::countingEnded, this, &ListBox::countingEnded);
}

void ListBox::takeChangedRows() {
    ListRows* rows = m_model.shownRows();
    if (!rows)
        return;
    // Read before the change was noticed: the rows at its position may be others' now.
    const std::optional<std::pair<QString, std::int32_t>> picked = m_picked;
    const int scrolled = verticalScrollBar()->value();
    m_model.recount();
    if (picked) {
        // The same entry where it still is: among the entries of its text, the one of its item data.
        const auto& [text, data] = *picked;
        const int from = rows->positionOf(text);
        for (int row = from; row < ListCount() && row < from + 256 && List(row) == text; ++row) {
            if (ItemData(row) == data) {
                m_quiet = true;
                selectionModel()->setCurrentIndex(m_model.index(row), QItemSelectionModel::ClearAndSelect);
                m_quiet = false;
                break;
            }
        }
    }
    verticalScrollBar()->setValue(scrolled);
    Q_EMIT rowsRecounted();
}

void ListBox::keyboardSearch(const QString& search) {
    ListRows* rows = m_model.shownRows();
    if (!rows) {
        QListView::keyboardSearch(search);
        return;
    }
    // As the platform's list does: keys typed in quick succession make one text, a new text starts after
    // the entry selected, and the same letter again steps to the next entry that begins with it.
    const bool continued = !search.isEmpty() && m_typedAt.isValid() &&
                           m_typedAt.elapsed() <= QApplication::keyboardInputInterval();
    m_typedAt.start();
    m_typed = continued ? m_typed + search : search;
    if (m_typed.isEmpty() || ListCount() == 0)
        return;
    const bool sameKey = m_typed.size() > 1 && m_typed.count(m_typed.back()) == m_typed.size();
    const QString sought = sameKey ? m_typed.right(1) : m_typed;
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int start = current < 0 ? 0 : current;
    if (current >= 0 && (!continued || sameKey))
        start = current + 1 < ListCount() ? current + 1 : 0;
    const auto matches = [&](int row) { return List(row).startsWith(sought, Qt::CaseInsensitive); };
    // The entries that begin with the text stand together in the order: the first at or after the start,
    // else (round to the top) the first of them.
    int found = -1;
    if (matches(start)) {
        found = start;
    } else {
        const int first = rows->positionOf(sought);
        if (first < ListCount() && matches(first))
            found = first;
    }
    if (found >= 0)
        setCurrentIndex(m_model.index(found));
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    // Only the user's own presses and keys are held back; the program's fills clear the list itself.
    if (event && (!index.isValid() || command.testFlag(QItemSelectionModel::Deselect)))
        return QItemSelectionModel::NoUpdate;
    return command;
}

void ListBox::Clear() {
    m_model.clear();
    // The view lays its rows out later, by when the next list's rows are there: the old scroll position
    // would then stand for the new list, which starts at its top instead.
    verticalScrollBar()->setValue(0);
}

void ListBox::addUtf8Item(QByteArrayView utf8) {
    m_model.append(utf8, 0);
}

int ListBox::ListIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ListBox::setListIndex(int index) {
    if (index < 0 || index >= ListCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = m_model.index(index);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    scrollTo(at);
}

QString ListBox::Text() const {
    const int index = ListIndex();
    return index < 0 ? QString() : m_model.text(index);
}

} // namespace karvelo::widgets
