// The main window's place list: the fills, the search, and adding, renaming and deleting places.
#include "places/placelist.h"

#include "core/places/keyfilter.h"
#include "core/places/searchterms.h"
#include "mapdb/dberror.h"
#include "mapdb/engine.h"
#include "mapdb/forgiving.h"
#include "mapdb/namewindow.h"
#include "mapdb/numbers.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"
#include "platform/messageboxes.h"
#include "widgets/appcontext.h"
#include "widgets/atlasstate.h"
#include "widgets/colouredlabel.h"
#include "widgets/fonts.h"
#include "widgets/graphicalbutton.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"
#include "widgets/twips.h"

#include <algorithm>
#include <utility>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace karvelo::places {

using mapdb::decimalText;
using mapdb::leadingNumber;
using widgets::ListBox;
using widgets::TextBox;
namespace statements = mapdb::statements;

namespace {

const QString plainSuffix = QStringLiteral(" ADET KAYIT");
const QString foundSuffix = QStringLiteral(" ADET KAYIT BULUNDU");
// Names the forgiving search offers are suggestions, not places found: the label says so.
const QString similarSuffix = QStringLiteral(" BENZER KAYIT");

const char* const letters[] = {"A", "B", "C", "Ç", "D", "E", "F", "G", "H", "I", "İ", "J", "K", "L",
                               "M", "N", "O", "Ö", "P", "R", "S", "Ş", "T", "U", "Ü", "V", "Y", "Z"};

// The list's rows as a window onto the name index: read a page at a time as the list scrolls. A failure
// (a lost server) leaves the rows blank and is told once the event loop comes back, never in a paint.
class WindowRows final : public widgets::ListRows {
public:
    WindowRows(std::unique_ptr<mapdb::NameWindow> window, std::function<void(const mapdb::DbError&)> failed)
        : m_window(std::move(window)), m_failed(std::move(failed)) {}

    int count() const override { return int(m_window->count()); }

    void read(int first, int n, QList<QByteArray>& texts, QList<std::int32_t>& itemData,
              QList<QByteArray>& neighbourhoods) override {
        guarded([&] {
            mapdb::RowData rows;
            m_window->read(first, n, rows);
            const qsizetype name = rows.columns.indexOf(QStringLiteral("konad"));
            const qsizetype sheet = rows.columns.indexOf(QStringLiteral("konres"));
            if (name < 0 || sheet < 0)
                return;
            texts.reserve(qsizetype(rows.rowids.size()));
            itemData.reserve(qsizetype(rows.rowids.size()));
            for (size_t r = 0; r < rows.rowids.size(); ++r) {
                texts.push_back(rows.data[size_t(name)].utf8(r));
                itemData.push_back(static_cast<std::int32_t>(rows.data[size_t(sheet)].integer(r)));
            }
            // The page's rows bring their neighbourhoods where the atlas has the column.
            const qsizetype around = rows.columns.indexOf(QLatin1String(mapdb::neighbourhoodColumn));
            if (around >= 0) {
                neighbourhoods.reserve(qsizetype(rows.rowids.size()));
                for (size_t r = 0; r < rows.rowids.size(); ++r)
                    neighbourhoods.push_back(rows.data[size_t(around)].get(r).isNull()
                                                 ? QByteArray()
                                                 : rows.data[size_t(around)].utf8(r));
            }
        });
    }

    int positionOf(const QString& text) override {
        std::int64_t at = m_window->count();
        guarded([&] { at = m_window->positionOf(text); });
        return int(at);
    }

    bool changed() override {
        bool changed = false;
        guarded([&] { changed = m_window->changed(); });
        return changed;
    }

    bool complete() const override { return m_stopped || m_window->complete(); }

    void countMore() override {
        // A slice short enough that the window answers the user between two of them.
        QElapsedTimer slice;
        slice.start();
        guarded([&] {
            while (!m_window->complete() && !slice.hasExpired(countingSliceMs))
                m_window->countMore(1);
        });
    }

private:
    static constexpr qint64 countingSliceMs = 15;

    void guarded(const std::function<void()>& body) {
        try {
            body();
        } catch (const mapdb::DbError& e) {
            // Counting on would only fail again: what was counted stays, and the failure is told once.
            m_stopped = true;
            m_failed(e);
        }
    }

    bool m_stopped = false;
    std::unique_ptr<mapdb::NameWindow> m_window;
    std::function<void(const mapdb::DbError&)> m_failed;
};

} // namespace

QString PlaceList::letterCaption(int index) {
    if (index >= 0 && index < 28)
        return QString::fromUtf8(letters[index]);
    return index == 28 ? QStringLiteral("*") : QStringLiteral("Yerler");
}

PlaceList::PlaceList(widgets::AtlasState& state, QWidget* window, QWidget* letterFrame) : m_state(state) {
    const QColor buttonFace = widgets::designerColour(0xC0C0FF);
    const QFont letterFont = widgets::tahoma(8.25, true);
    for (int i = 0; i < 30; ++i) {
        Command1[i] =
            widgets::graphicalButton(i < 29 ? letterFrame : window, QRect(), letterCaption(i),
                                     i == 29 ? QStringLiteral(":/assets/list.ico") : QString(), buttonFace,
                                     i == 28   ? QStringLiteral("Tüm Kayıtlar")
                                     : i == 29 ? QStringLiteral("Haritada Görünen Yerler")
                                               : QString());
        Command1[i]->setFont(letterFont);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        connect(Command1[i], &QToolButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    List1 = new ListBox(window);
    List1->setFont(widgets::tahoma(8.25));
    List1->setAccessibleName(QStringLiteral("Yer listesi"));
    connect(List1, &ListBox::Click, this, &PlaceList::List1_Click);
    connect(List1, &ListBox::rowsRecounted, this, [this] { setCountLabel(m_countSuffix); });
    connect(List1, &ListBox::countingEnded, this, [this] {
        const std::optional<QString> text = std::exchange(m_forgiveWhenCounted, std::nullopt);
        if (text && List1->ListCount() == 0)
            m_state.guarded([&] { forgive(*text); });
    });

    Label2 = widgets::colouredLabel(window, QStringLiteral("KAYIT"), widgets::designerColour(0xFFFF00),
                                    widgets::tahoma(8.25, true));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fitCountLabel();

    Text3 = new TextBox(window);
    Text3->setFont(widgets::tahoma(8.25));
    Text3->setTypingFilter(upperCaseTyped);
    Text3->setAccessibleName(QStringLiteral("Yer adı"));
    connect(Text3, &TextBox::KeyUp, this, &PlaceList::Text3_KeyUp);

    Command4 = widgets::graphicalButton(window, QRect(), QString(), QStringLiteral(":/assets/rename.ico"),
                                        buttonFace, QStringLiteral("İsmini Değiştir"));
    Command6 = widgets::graphicalButton(window, QRect(), QString(), QStringLiteral(":/assets/add.ico"),
                                        buttonFace, QStringLiteral("Kayıt Ekle"));
    Command7 = widgets::graphicalButton(window, QRect(), QString(), QStringLiteral(":/assets/delete.ico"),
                                        buttonFace, QStringLiteral("Kaydı Sil"));
    connect(Command4, &QToolButton::clicked, this, &PlaceList::Command4_Click);
    connect(Command6, &QToolButton::clicked, this, &PlaceList::Command6_Click);
    connect(Command7, &QToolButton::clicked, this, &PlaceList::Command7_Click);

    Text6 = new TextBox(window);
    Text6->setFont(widgets::tahoma(8.25, true));
    Text6->setTypingFilter(upperCaseTyped);
    Text6->setAccessibleName(QStringLiteral("Arama"));
    connect(Text6, &TextBox::KeyUp, this, &PlaceList::Text6_KeyUp);
    Command5 = widgets::graphicalButton(window, QRect(), QString(), QStringLiteral(":/assets/search.ico"),
                                        buttonFace, QStringLiteral("Ara (İki Kelime Girebilirsiniz)"));
    connect(Command5, &QToolButton::clicked, this, &PlaceList::Command5_Click);
}

void PlaceList::fitCountLabel() {
    // Right-aligned and sized to its text: the right edge stays where the design puts it.
    const QRect design = widgets::twipsRect(4110, 7200, 510, 195);
    Label2->adjustSize();
    Label2->move(design.right() + 1 - Label2->width(), design.top());
}

void PlaceList::setCountLabel(const QString& suffix) {
    m_countSuffix = suffix;
    Label2->setText(QString::number(List1->ListCount()) + suffix);
    fitCountLabel();
}

bool PlaceList::listAll() {
    return fillIntoRs(statements::allPlaces(), plainSuffix);
}

void PlaceList::List1_Click() {
    const int selected = List1->ListIndex();
    if (selected < 0)
        return;
    m_state.showListedSheet(List1->ItemData(selected));
}

void PlaceList::walkPlaces(mapdb::Recordset& places) {
    if (places.isBOF() && places.isEOF())
        return;
    const int name = places.columnIndex(QStringLiteral("konad"));
    const int sheet = places.columnIndex(QStringLiteral("konres"));
    // Every row from the first to the last, as one block where the recordset keeps it so: the list then
    // shares the recordset's names and sheet numbers instead of copying a million of them.
    const std::optional<mapdb::ColumnValues::TextBlock> names = places.textBlock(name);
    const std::optional<QList<std::int32_t>> sheets = places.narrowBlock(sheet);
    if (names && sheets) {
        ListBox::Fill fill(*List1);
        List1->addUtf8Items(names->bytes, names->ends, *sheets);
    } else {
        ListBox::Fill fill(*List1, places.rowCount());
        // The rows are already in memory; reading them by index walks them from first to last.
        for (int row = 0; row < places.rowCount(); ++row) {
            List1->addUtf8Item(places.utf8View(row, name));
            List1->setItemData(List1->NewIndex(), static_cast<std::int32_t>(places.integer(row, sheet)));
        }
    }
    // The neighbourhoods of the names that stand more than once, where the atlas has them: the list
    // holds none past the last such row.
    const int around = places.columnIndex(QLatin1String(mapdb::neighbourhoodColumn));
    if (around < 0)
        return;
    QList<QByteArray> neighbourhoods;
    for (int row = 0; row < places.rowCount(); ++row) {
        if (places.value(row, around).isNull())
            continue;
        const QByteArray own = places.utf8View(row, name).toByteArray();
        const bool twin = (row > 0 && places.utf8View(row - 1, name) == own) ||
                          (row + 1 < places.rowCount() && places.utf8View(row + 1, name) == own);
        if (!twin)
            continue;
        neighbourhoods.resize(row + 1);
        neighbourhoods[row] = places.utf8View(row, around).toByteArray();
    }
    List1->setNeighbourhoods(std::move(neighbourhoods));
}

std::optional<std::int64_t> PlaceList::showWindow(const mapdb::Statement& statement) {
    // A search the index narrows to few places reads them at once; a broad one is counted on the order.
    const bool search = statement.form == mapdb::Form::Search;
    if (search && m_state.db->SearchFindsFewer(statement, m_windowFrom))
        return std::nullopt;
    std::unique_ptr<mapdb::NameWindow> window = m_state.db->OpenNameWindow(statement);
    if (!window)
        return std::nullopt;
    const std::int64_t count = window->count();
    if (search ? window->placesInOrder() < m_windowFrom : count > 0 && count < m_windowFrom)
        return std::nullopt;
    // No place: the list stays empty, as when the rows are read; a search still being counted shows its
    // window, empty for now, and counts on.
    if (count > 0 || !window->complete())
        List1->showRows(std::make_unique<WindowRows>(
            std::move(window), [this](const mapdb::DbError& e) { tellReadFailure(e); }));
    return count;
}

void PlaceList::fillOwn(const mapdb::Statement& statement) {
    m_forgiveWhenCounted.reset();
    List1->Clear();
    m_state.sql = statement.text;
    if (!showWindow(statement)) {
        const auto own = m_state.db->OpenRecordset(statement);
        walkPlaces(*own);
    }
    setCountLabel(foundSuffix);
}

bool PlaceList::fillIntoRs(const mapdb::Statement& statement, const QString& suffix) {
    m_forgiveWhenCounted.reset();
    List1->Clear();
    m_state.sql = statement.text;
    if (const std::optional<std::int64_t> windowed = showWindow(statement)) {
        // rs knows its count; its rows are read only if a handler walks them.
        m_state.rs = m_state.db->OpenRecordset(statement, long(*windowed));
        if (*windowed == 0)
            return false;
        setCountLabel(suffix);
        return true;
    }
    m_state.rs = m_state.db->OpenRecordset(statement);
    if (m_state.rs->RecordCount() == 0)
        return false;
    walkPlaces(*m_state.rs);
    setCountLabel(suffix);
    return true;
}

void PlaceList::tellReadFailure(const mapdb::DbError& failure) {
    // One message for a screenful of failed pages, after the paint that asked for them.
    if (m_failureToTell)
        return;
    m_failureToTell = std::make_shared<mapdb::DbError>(failure);
    QMetaObject::invokeMethod(
        this,
        [this] {
            const std::shared_ptr<mapdb::DbError> failure = std::move(m_failureToTell);
            m_state.guarded([&] { throw *failure; });
        },
        Qt::QueuedConnection);
}

void PlaceList::listele() {
    m_state.guarded([this] { fillIntoRs(statements::allPlaces(), plainSuffix); });
}

void PlaceList::harita() {
    if (m_state.Text2->text().isEmpty())
        return;
    m_state.guarded([this] { fillOwn(statements::placesOnSheet(leadingNumber(m_state.Text2->text()))); });
}

void PlaceList::Command1_Click(int index) {
    if (index == 28) {
        listele();
        return;
    }
    if (index == 29) {
        harita();
        return;
    }
    m_state.guarded(
        [this, index] { fillIntoRs(statements::placesByLetter(Command1[index]->text()), foundSuffix); });
}

void PlaceList::Command5_Click() {
    const QString text = mapdb::normalizedName(Text6->text());
    if (text.isEmpty())
        return;
    const places::SearchTerms terms = places::splitSearchTerms(text);
    m_state.guarded([&] {
        fillOwn(statements::search(terms.first, terms.second));
        // A search still being counted may yet find places: the forgiving search waits for its end.
        if (List1->counting())
            m_forgiveWhenCounted = text;
        else if (List1->ListCount() == 0)
            forgive(text);
    });
}

void PlaceList::forgive(const QString& text) {
    // sql and rs stay as the search as typed left them: the suggestions come in a recordset of their own.
    // A second stage is only worth asking when some word is long enough to take a slip.
    const QStringList words = mapdb::forgiving::wordsOf(text);
    if (words.isEmpty())
        return;
    const bool slipsPossible = std::any_of(words.begin(), words.end(), [](const QString& w) {
        return mapdb::forgiving::slipAllowed(mapdb::forgiving::foldPlain(w));
    });
    for (const int stage : {1, 2}) {
        if (stage == 2 && !slipsPossible)
            return;
        const auto similar = m_state.db->OpenRecordset(statements::forgivingSearch(text, stage));
        if (similar->RecordCount() == 0)
            continue;
        // In place of the search's window, which counted nothing.
        List1->Clear();
        walkPlaces(*similar);
        setCountLabel(similarSuffix);
        return;
    }
}

void PlaceList::Text6_KeyUp(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Command5_Click();
}

void PlaceList::Text3_KeyUp(int, Qt::KeyboardModifiers) {}

std::optional<PlaceList::PlaceToChange> PlaceList::placeToChange() {
    const auto stored = m_state.db->OpenRecordset(statements::placeByNumber(m_state.Text4->text()));
    if (stored->RecordCount() == 0)
        return std::nullopt;
    const int selected = List1->ListIndex();
    stored->MoveFirst();
    bool picked = false;
    for (; selected >= 0 && !stored->isEOF(); stored->MoveNext()) {
        if (List1->List(selected) == stored->Fields(QStringLiteral("konad")).toText() &&
            List1->ItemData(selected) == stored->Fields(QStringLiteral("konres")).toInt32()) {
            picked = true;
            break;
        }
    }
    if (!picked)
        stored->MoveFirst();
    const QVariant storedName = stored->Fields(QStringLiteral("konad")).Value();
    return PlaceToChange{picked ? List1->List(selected) : storedName.toString(), stored->Bookmark(),
                         stored->Fields(QStringLiteral("konno")).Value(), storedName};
}

void PlaceList::Command6_Click() {
    if (Text3->text().isEmpty() || m_state.Text2->text().isEmpty())
        return;
    auto& messages = *m_state.context().messages;
    // Text2 names a sheet that was found; only its picture could not be shown, and that was told then.
    if (!m_state.sheetPictureShown()) {
        messages.tell(QStringLiteral("Kayıt eklenemedi: yandaki harita boş, çünkü %1 numaralı paftanın resmi "
                                     "gösterilemedi.")
                          .arg(m_state.Text2->text()),
                      platform::MessageBoxes::Icon::Warning);
        return;
    }
    const QString name = mapdb::normalizedName(Text3->text());
    const QString question =
        List1->Text() == name
            ? name + QStringLiteral(", İsimli Bilgi Kayıtlarınızda Mevcut.") + QStringLiteral("\r\n") +
                  QStringLiteral("Yine de, Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?")
            : name + QStringLiteral(", İsimli Kayıdı") + QStringLiteral("\r\n") +
                  QStringLiteral("Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?");
    if (messages.ask(question) == platform::MessageBoxes::Answer::No)
        return;
    std::optional<std::int64_t> highest;
    std::optional<std::int64_t> next;
    const bool added = m_state.guarded([&] {
        mapdb::checkPlaceName(name);
        // Reading the highest number and storing the new row in one write transaction: two atlases on
        // the same file can never hand out the same number.
        m_state.db->BeginTrans();
        const mapdb::Statement highestFirst = statements::placesByNumberDescending();
        m_state.sql = highestFirst.text;
        // Statement 12 stands in rs, its rows read only if something asks for them: the highest number is
        // read through the number index. Every stored number counts, in 64 bits: old data may hold texts,
        // fractions and numbers past 32 bits.
        m_state.rs = m_state.db->OpenRecordset(highestFirst, mapdb::RowsRead::WhenAsked);
        highest = m_state.db->highestPlaceNumber();
        next = mapdb::nextPlaceNumber(highest);
        if (!next) {
            m_state.db->Rollback();
            return;
        }
        m_state.rs = m_state.db->OpenRecordset(QString::fromLatin1(statements::placeTable));
        m_state.rs->AddNew();
        m_state.rs->Fields(QStringLiteral("konno")).setValue(qlonglong(*next));
        m_state.rs->Fields(QStringLiteral("konad")).setValue(name);
        m_state.rs->Fields(QStringLiteral("konres"))
            .setValue(static_cast<double>(leadingNumber(m_state.Text2->text())));
        m_state.rs->Update();
        m_state.db->CommitTrans();
    });
    if (!added)
        return;
    if (!next) {
        messages.tell(
            QStringLiteral("Kayıt eklenemedi: kayıtlardaki en büyük yer numarası (%1) olabilecek en "
                           "büyük sayı; yeni yere verilecek bir numara kalmadı.")
                .arg(decimalText(*highest)),
            platform::MessageBoxes::Icon::Warning);
        return;
    }
    harita();
    setCountLabel(plainSuffix);
    messages.tell(QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ."));
}

bool PlaceList::changePickedPlace(const QString& questionEnd,
                                  const std::function<void(const PlaceToChange&)>& write, bool relist) {
    if (m_state.Text4->text().isEmpty())
        return false;
    std::optional<PlaceToChange> place;
    if (!m_state.guarded([&] { place = placeToChange(); }) || !place)
        return false;
    const QString question =
        place->name + QStringLiteral(", İsimli Kayıdı") + QStringLiteral("\r\n") + questionEnd;
    if (m_state.context().messages->ask(question) == platform::MessageBoxes::Answer::No)
        return false;
    if (!m_state.guarded([&] { write(*place); }))
        return false;
    if (relist) {
        harita();
        setCountLabel(plainSuffix);
    }
    return true;
}

bool PlaceList::markPickedPlace(std::optional<QPoint> point) {
    const QString questionEnd = point ? QStringLiteral("Haritada Bu Noktada İşaretlemek mi İstiyorsunuz?")
                                      : QStringLiteral("Haritadaki İşaretini Kaldırmak mı İstiyorsunuz?");
    bool written = false;
    const bool answered = changePickedPlace(
        questionEnd,
        [&](const PlaceToChange& place) {
            // One write: an atlas made before places had points gains the columns together with the point.
            m_state.db->BeginTrans();
            if (point)
                m_state.db->addPlacePoints();
            else if (!m_state.db->holdsPlacePoints()) {
                m_state.db->Rollback();
                return;
            }
            const mapdb::Statement lookup = statements::placeByNumber(m_state.Text4->text());
            m_state.sql = lookup.text;
            m_state.rs = m_state.db->OpenRecordset(lookup);
            for (m_state.rs->MoveFirst(); !m_state.rs->isEOF(); m_state.rs->MoveNext()) {
                if (m_state.rs->Bookmark() == place.bookmark) {
                    m_state.rs->Edit();
                    m_state.rs->Fields(QLatin1String(mapdb::pointXColumn))
                        .setValue(point ? QVariant(point->x()) : QVariant());
                    m_state.rs->Fields(QLatin1String(mapdb::pointYColumn))
                        .setValue(point ? QVariant(point->y()) : QVariant());
                    m_state.rs->Update();
                    written = true;
                    break;
                }
            }
            // The place is gone (another desk deleted it): nothing changes, not even the columns.
            if (written)
                m_state.db->CommitTrans();
            else
                m_state.db->Rollback();
        },
        false);
    return answered && written;
}

void PlaceList::Command4_Click() {
    changePickedPlace(Text3->text() + QStringLiteral(", Olarak Değiştirmek mi İstiyorsunuz?"),
                      [this](const PlaceToChange& place) {
                          const QString name = mapdb::normalizedName(Text3->text());
                          mapdb::checkPlaceName(name);
                          const mapdb::Statement lookup = statements::placeByNumber(m_state.Text4->text());
                          m_state.sql = lookup.text;
                          m_state.rs = m_state.db->OpenRecordset(lookup);
                          // Only the place the question named, though old data give others its number.
                          if (m_state.rs->RecordCount() == 0)
                              return;
                          for (m_state.rs->MoveFirst(); !m_state.rs->isEOF(); m_state.rs->MoveNext()) {
                              if (m_state.rs->Bookmark() == place.bookmark) {
                                  m_state.rs->Edit();
                                  m_state.rs->Fields(QStringLiteral("konad")).setValue(name);
                                  m_state.rs->Update();
                                  return;
                              }
                          }
                      });
}

void PlaceList::Command7_Click() {
    changePickedPlace(QStringLiteral("Silmek mi İstiyorsunuz?"), [this](const PlaceToChange& place) {
        const mapdb::Statement remove = statements::deletePlace(
            leadingNumber(m_state.Text4->text()), place.bookmark, place.storedNumber, place.storedName);
        m_state.sql = remove.text;
        m_state.db->Execute(remove);
    });
}

} // namespace karvelo::places
