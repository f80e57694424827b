#include "widgets/listbox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

#include <limits>

namespace karvelo::widgets {

QRect twipsRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

QColor designerColour(std::uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageControl::setPicture(QPixmap picture) {
    m_picture = std::move(picture);
    const bool hadMarker = m_marker.has_value();
    m_marker.reset();
    if (!m_stretch && !m_picture.isNull())
        resize(m_picture.size());
    update();
    if (hadMarker)
        Q_EMIT markerChanged();
}

void ImageControl::setPicture(QImage&& picture) {
    setPicture(picture.isNull() ? QPixmap() : QPixmap::fromImage(std::move(picture)));
}

void ImageControl::setStretch(bool on) {
    m_stretch = on;
    if (!m_stretch && !m_picture.isNull())
        resize(m_picture.size());
    update();
}

void ImageControl::setMarker(std::optional<QPoint> pixel) {
    const std::optional<QPoint> marker =
        pixel && QRect(QPoint(), m_picture.size()).contains(*pixel) ? pixel : std::nullopt;
    if (marker == m_marker)
        return;
    m_marker = marker;
    update();
    Q_EMIT markerChanged();
}

std::optional<QPointF> ImageControl::markerPosition() const {
    if (!m_marker)
        return std::nullopt;
    const QPointF centre = QPointF(*m_marker) + QPointF(0.5, 0.5);
    if (!m_stretch)
        return centre;
    return QPointF(centre.x() * width() / m_picture.width(), centre.y() * height() / m_picture.height());
}

std::optional<QPoint> ImageControl::pictureAt(QPointF position) const {
    if (m_picture.isNull() || !rect().contains(position.toPoint()))
        return std::nullopt;
    const QPointF pixel = m_stretch ? QPointF(position.x() * m_picture.width() / width(),
                                              position.y() * m_picture.height() / height())
                                    : position;
    const QPoint at(static_cast<int>(std::floor(pixel.x())), static_cast<int>(std::floor(pixel.y())));
    if (!QRect(QPoint(), m_picture.size()).contains(at))
        return std::nullopt;
    return at;
}

void drawPlaceMarker(QPainter& painter, QPointF centre, double size) {
    // A red ring on a white rim round the place, with a dot on it: it stands out on dark water as on pale
    // streets, hides little of the names around it, and stays whole on every side of a place at the
    // picture's edge.
    const QColor red(0xD0, 0x10, 0x2A);
    const double ring = size * placeMarkerRing;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, size * 0.26));
    painter.drawEllipse(centre, ring, ring);
    painter.setPen(QPen(red, size * 0.14));
    painter.drawEllipse(centre, ring, ring);
    painter.setPen(QPen(Qt::white, size * 0.04));
    painter.setBrush(red);
    painter.drawEllipse(centre, size * 0.1, size * 0.1);
    painter.restore();
}

void ImageControl::setClickable(bool on) {
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ImageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_stretch);
        if (m_stretch)
            painter.drawPixmap(rect(), m_picture);
        else
            painter.drawPixmap(0, 0, m_picture);
    }
    if (const std::optional<QPointF> at = markerPosition())
        drawPlaceMarker(painter, *at, placeMarkerSize);
    if (m_border) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (hasFocus() && m_showFocus) {
        painter.setPen(QPen(palette().highlight().color(), 2, Qt::DashLine));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void ImageControl::focusInEvent(QFocusEvent* event) {
    m_showFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void ImageControl::focusOutEvent(QFocusEvent* event) {
    m_showFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void ImageControl::keyPressEvent(QKeyEvent* event) {
    if (focusPolicy() != Qt::NoFocus &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

ListBoxModel::ListBoxModel(QObject* parent) : QAbstractListModel(parent) {
    m_counting.setSingleShot(true);
    connect(&m_counting, &QTimer::timeout, this, &ListBoxModel::countOn);
}

int ListBoxModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return m_rows ? m_shownCount : static_cast<int>(m_ends.size());
}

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
        const std::uint32_t begin = row == 0 ? 0 : m_ends.at(row - 1);
        return QString::fromUtf8(m_bytes.constData() + begin, qsizetype(m_ends.at(row) - begin));
    }
    const Page& p = page(row);
    const qsizetype at = row % pageRows;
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
        beginInsertRows({}, m_shownCount, counted - 1);
        m_shownCount = counted;
        endInsertRows();
        Q_EMIT rowsGrew();
    }
    if (!m_rows->complete())
        m_counting.start();
    else
        Q_EMIT countingEnded();
}

QString ListBoxModel::note(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    const QString name = text(row);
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
    if (m_ends.isEmpty() && rows == ends.size() && rows == itemData.size()) {
        m_bytes = utf8;
        m_ends = ends;
        m_data = itemData;
    } else {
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

void ListBoxModel::beginFill(size_t expectedRows) {
    beginResetModel();
    m_ends.reserve(m_ends.size() + qsizetype(expectedRows));
    m_data.reserve(m_data.size() + qsizetype(expectedRows));
    m_filling = true;
}

void ListBoxModel::endFill() {
    m_filling = false;
    endResetModel();
}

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

QStringList wrapAtBlanks(const QString& text, const QFontMetricsF& metrics, qreal width) {
    QStringList lines;
    QString line;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype wordStart = at;
        while (wordStart < text.size() && text[wordStart] == u' ')
            ++wordStart;
        qsizetype wordEnd = wordStart;
        while (wordEnd < text.size() && text[wordEnd] != u' ')
            ++wordEnd;
        if (wordStart == wordEnd)
            break; // blanks at the end
        const QString blanks = text.sliced(at, wordStart - at);
        const QString word = text.sliced(wordStart, wordEnd - wordStart);
        if (line.isEmpty()) {
            line = lines.isEmpty() ? blanks + word : word;
        } else if (const QString longer = line + blanks + word; metrics.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
        at = wordEnd;
    }
    lines << line;
    return lines;
}

QStringList BlankWrapLabel::lines() const {
    return wrapAtBlanks(text(), QFontMetricsF(font(), this), contentsRect().width());
}

void BlankWrapLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font(), this);
    const QRectF area = contentsRect();
    qreal top = area.top();
    for (const QString& line : lines()) {
        painter.drawText(QPointF(area.left(), top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
}

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) {}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (m_filter && event->text().size() == 1 && event->text().at(0).isPrint()) {
        const QString upper = m_filter(event->text());
        if (upper != event->text()) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(),
                               static_cast<quint16>(event->count()));
            QLineEdit::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TextBox::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        Q_EMIT KeyUp(event->key(), event->modifiers());
}

QLabel* colouredLabel(QWidget* parent, const QString& text, QColor colour, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QToolButton* graphicalButton(QWidget* parent, const QRect& geometry, const QString& caption,
                             const QString& iconPath, QColor face, const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setGeometry(geometry);
    button->setText(caption);
    if (!iconPath.isEmpty()) {
        button->setIcon(QIcon(iconPath));
        button->setIconSize(QSize(16, 16));
    }
    button->setToolButtonStyle(caption.isEmpty()    ? Qt::ToolButtonIconOnly
                               : iconPath.isEmpty() ? Qt::ToolButtonTextOnly
                                                    : Qt::ToolButtonTextUnderIcon);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, face);
    button->setPalette(palette);
    button->setAutoFillBackground(true);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::StrongFocus);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    QString name = caption;
    name.remove(u'&');
    button->setAccessibleName(name.isEmpty() ? toolTip : name);
    return button;
}

} // namespace karvelo::widgets
