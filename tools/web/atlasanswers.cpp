// The desk's answers without its windows: what places::PlaceList and viewer::SheetViewer ask of the
// database layer, asked the same way.
#include "atlasanswers.h"

#include "core/places/searchterms.h"
#include "core/viewer/sheetnumber.h"
#include "mapdb/database.h"
#include "mapdb/engine.h"
#include "mapdb/forgiving.h"
#include "mapdb/namewindow.h"
#include "mapdb/numbers.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QElapsedTimer>

#include <algorithm>

namespace karvelo::web {

namespace statements = mapdb::statements;

namespace {

const QString plainSuffix = QStringLiteral(" ADET KAYIT");
const QString foundSuffix = QStringLiteral(" ADET KAYIT BULUNDU");
const QString similarSuffix = QStringLiteral(" BENZER KAYIT");

// How long one request counts a search on before it answers, when it did not open the window now (the
// opening counted for as long already): the page asks again while the count grows, as the desk counts
// while it is idle.
constexpr qint64 countingSliceMs = 40;

QString keyOf(const ListAsk& ask) {
    return QString::number(int(ask.kind)) + u'|' + QString::number(ask.sheet) + u'|' + ask.text;
}

std::vector<ListRow> rowsOf(const mapdb::RowData& rows) {
    std::vector<ListRow> out;
    const qsizetype name = rows.columns.indexOf(QStringLiteral("konad"));
    const qsizetype sheet = rows.columns.indexOf(QStringLiteral("konres"));
    const qsizetype around = rows.columns.indexOf(QLatin1String(mapdb::neighbourhoodColumn));
    if (name < 0 || sheet < 0)
        return out;
    out.reserve(rows.rowids.size());
    for (size_t r = 0; r < rows.rowids.size(); ++r)
        out.push_back({rows.data[size_t(name)].text(r), std::int32_t(rows.data[size_t(sheet)].integer(r)),
                       around < 0 ? QString() : rows.data[size_t(around)].text(r)});
    return out;
}

std::vector<ListRow> rowsOf(mapdb::Recordset& rs) {
    std::vector<ListRow> out;
    if (rs.rowCount() == 0)
        return out;
    const int name = rs.columnIndex(QStringLiteral("konad"));
    const int sheet = rs.columnIndex(QStringLiteral("konres"));
    const int around = rs.columnIndex(QLatin1String(mapdb::neighbourhoodColumn));
    out.reserve(size_t(rs.rowCount()));
    for (int row = 0; row < rs.rowCount(); ++row)
        out.push_back({rs.text(row, name), std::int32_t(rs.integer(row, sheet)),
                       around < 0 ? QString() : rs.text(row, around)});
    return out;
}

PlaceAnswer placeOf(mapdb::Recordset& rs) {
    rs.MoveFirst();
    PlaceAnswer place{rs.Fields(QStringLiteral("konno")).toText(),
                      rs.Fields(QStringLiteral("konad")).toText(),
                      rs.Fields(QStringLiteral("konres")).toInt32(), std::nullopt, std::nullopt};
    if (const std::optional<QPoint> point = mapdb::placePoint(rs)) {
        place.x = point->x();
        place.y = point->y();
    }
    return place;
}

} // namespace

struct AtlasAnswers::OpenList {
    QString key;
    std::unique_ptr<mapdb::NameWindow> window; // a long list, read a page at a time
    std::vector<ListRow> rows;                 // or the rows read whole
    std::optional<QByteArray> mark;            // the engine's change mark when they were read
    QString suffix;
    std::optional<QString> searched; // a search's text, to look at forgivingly once it counts nothing
    bool lettered = false;           // "*" or a letter: a window measured once, kept while nothing changes
    bool similar = false;
    bool keepsLabelWhenEmpty = false; // "*" and the letters leave the label alone when they find nothing

    std::int64_t count() const { return window ? window->count() : std::int64_t(rows.size()); }
};

AtlasAnswers::AtlasAnswers(std::unique_ptr<mapdb::Database> db, std::int64_t windowFrom,
                           std::int64_t searchWindowFrom)
    : m_db(std::move(db)), m_windowFrom(windowFrom), m_searchWindowFrom(searchWindowFrom) {}

AtlasAnswers::~AtlasAnswers() = default;

const std::vector<QString>& AtlasAnswers::letters() {
    static const std::vector<QString> all = [] {
        std::vector<QString> v;
        for (const char* l : {"A", "B", "C", "Ç", "D", "E", "F", "G", "H", "I", "İ", "J", "K", "L",
                              "M", "N", "O", "Ö", "P", "R", "S", "Ş", "T", "U", "Ü", "V", "Y", "Z"})
            v.push_back(QString::fromUtf8(l));
        return v;
    }();
    return all;
}

std::unique_ptr<AtlasAnswers::OpenList> AtlasAnswers::open(const ListAsk& ask) {
    auto list = std::make_unique<OpenList>();
    list->key = keyOf(ask);
    mapdb::Statement statement;
    switch (ask.kind) {
    case ListAsk::Kind::All:
        statement = statements::allPlaces();
        list->suffix = plainSuffix;
        list->keepsLabelWhenEmpty = true;
        list->lettered = true;
        break;
    case ListAsk::Kind::Letter:
        statement = statements::placesByLetter(ask.text);
        list->suffix = foundSuffix;
        list->keepsLabelWhenEmpty = true;
        list->lettered = true;
        break;
    case ListAsk::Kind::Sheet:
        statement = statements::placesOnSheet(ask.sheet);
        list->suffix = foundSuffix;
        break;
    case ListAsk::Kind::Search: {
        const places::SearchTerms terms = places::splitSearchTerms(mapdb::normalizedName(ask.text));
        statement = statements::search(terms.first, terms.second);
        list->suffix = foundSuffix;
        list->searched = ask.text;
        break;
    }
    }
    list->mark = m_db->engine().changeMark();

    // As the desk's list: a search the index narrows to few places is read whole, a long list is a window.
    const bool search = statement.form == mapdb::Form::Search;
    bool whole = search && m_db->SearchFindsFewer(statement, m_searchWindowFrom);
    if (!whole) {
        list->window = m_db->OpenNameWindow(statement);
        if (!list->window)
            whole = true;
        else if (search ? list->window->placesInOrder() < m_searchWindowFrom
                        : list->window->count() > 0 && list->window->count() < m_windowFrom) {
            list->window.reset();
            whole = true;
        }
    }
    if (whole) {
        const auto rs = m_db->OpenRecordset(statement);
        list->rows = rowsOf(*rs);
    }
    // A search still being counted may yet find places: as on the desk, it is looked at forgivingly only
    // once its count ends with nothing.
    if (search && list->count() == 0 && (!list->window || list->window->complete()))
        forgive(*list);
    return list;
}

void AtlasAnswers::forgive(OpenList& list) {
    // The forgiving search, its second stage only where some term may hold a slip.
    list.window.reset();
    list.rows.clear();
    const places::SearchTerms terms = places::splitSearchTerms(mapdb::normalizedName(*list.searched));
    namespace forgiving = mapdb::forgiving;
    const bool slips = forgiving::slipAllowed(forgiving::foldPlain(terms.first)) ||
                       forgiving::slipAllowed(forgiving::foldPlain(terms.second));
    if (forgiving::foldPlain(terms.first).empty() && forgiving::foldPlain(terms.second).empty())
        return;
    for (const int stage : {1, 2}) {
        if (stage == 2 && !slips)
            break;
        const auto similar =
            m_db->OpenRecordset(statements::forgivingSearch(terms.first, terms.second, stage));
        if (similar->RecordCount() == 0)
            continue;
        list.rows = rowsOf(*similar);
        list.suffix = similarSuffix;
        list.similar = true;
        break;
    }
}

bool AtlasAnswers::fresh(OpenList& list) {
    if (list.window) {
        // Measured again when another desk wrote since; a broad search then counts anew.
        list.window->changed();
        return true;
    }
    return m_db->engine().changeMark() == list.mark;
}

bool AtlasAnswers::keeps(const ListAsk& ask) const {
    const QString key = keyOf(ask);
    return std::any_of(m_kept.begin(), m_kept.end(), [&](const auto& l) { return l->key == key; });
}

ListPage AtlasAnswers::list(const ListAsk& ask, std::int64_t first, int n) {
    const QString key = keyOf(ask);
    auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const auto& l) { return l->key == key; });
    std::unique_ptr<OpenList> list;
    if (kept != m_kept.end()) {
        list = std::move(*kept);
        m_kept.erase(kept);
        // A search whose rows were read whole, or that found nothing, is asked again after a change: what
        // it finds, and whether it forgives, may differ now.
        if (!fresh(*list))
            list.reset();
    }
    if (!list) {
        list = open(ask);
    } else if (list->window && !list->window->complete()) {
        QElapsedTimer slice;
        slice.start();
        while (!list->window->complete() && !slice.hasExpired(countingSliceMs))
            list->window->countMore(1);
        if (list->window->complete() && list->count() == 0 && list->searched)
            forgive(*list);
    }

    ListPage page;
    page.count = list->count();
    page.complete = !list->window || list->window->complete();
    page.similar = list->similar;
    page.first = first;
    if (page.count != 0 || !list->keepsLabelWhenEmpty)
        page.label = QString::number(page.count) + list->suffix;
    if (first < page.count && n > 0) {
        const int wanted = int(std::min<std::int64_t>(n, page.count - first));
        if (list->window) {
            mapdb::RowData rows;
            list->window->read(first, wanted, rows);
            page.rows = rowsOf(rows);
        } else {
            page.rows.assign(list->rows.begin() + first, list->rows.begin() + first + wanted);
        }
    }

    // "*" and the letters stay kept, however many searches come between: there are only so many of them,
    // and measuring a letter's window anew costs a server connection up to a tenth of a second.
    m_kept.push_back(std::move(list));
    if (std::count_if(m_kept.begin(), m_kept.end(), [](const auto& l) { return !l->lettered; }) >
        std::ptrdiff_t(keptLists))
        m_kept.erase(std::find_if(m_kept.begin(), m_kept.end(), [](const auto& l) { return !l->lettered; }));
    return page;
}

std::optional<SheetAnswer> AtlasAnswers::sheet(std::int64_t number) {
    const auto rs = m_db->OpenRecordset(statements::sheet(number));
    if (rs->RecordCount() == 0)
        return std::nullopt;
    rs->MoveFirst();
    SheetAnswer answer;
    answer.number = rs->Fields(QStringLiteral("sno")).toText();
    using viewer::Direction;
    int i = 0;
    for (const Direction d : {Direction::Up, Direction::Left, Direction::Right, Direction::Down})
        answer.neighbours[size_t(i++)] = viewer::neighbour(answer.number, d);
    const std::int64_t shown = mapdb::leadingNumber(answer.number);
    answer.mosaic = shown != 0 && shown <= 1499;
    return answer;
}

std::optional<std::array<std::int64_t, 9>> AtlasAnswers::mosaic(std::int64_t number) {
    const std::optional<SheetAnswer> centre = sheet(number);
    if (!centre || !centre->mosaic)
        return std::nullopt;
    const std::array<std::int64_t, 9> numbers = viewer::mosaicNumbers(centre->number);
    std::array<std::int64_t, 9> found{};
    for (const int i : viewer::mosaicReadOrder) {
        const auto tile = m_db->OpenRecordset(statements::sheet(numbers[size_t(i)]));
        if (tile->RecordCount() != 0)
            found[size_t(i)] = i == 4 ? mapdb::leadingNumber(centre->number) : numbers[size_t(i)];
    }
    return found;
}

std::optional<QByteArray> AtlasAnswers::picture(std::int64_t number, bool tile) {
    const auto rs = m_db->OpenRecordset(statements::sheet(number));
    if (rs->RecordCount() == 0)
        return std::nullopt;
    rs->MoveFirst();
    return rs->Fields(tile ? QStringLiteral("resim1") : QStringLiteral("resim")).toBytes();
}

std::optional<PlaceAnswer> AtlasAnswers::placeOnSheet(std::int32_t sheet, const QString& name) {
    const auto rs = m_db->OpenRecordset(statements::placeLookup(sheet, name));
    if (rs->RecordCount() == 0)
        return std::nullopt;
    return placeOf(*rs);
}

std::optional<PlaceAnswer> AtlasAnswers::placeByNumber(std::int64_t number) {
    const auto rs = m_db->OpenRecordset(statements::placeByNumber(mapdb::decimalText(number)));
    if (rs->RecordCount() == 0)
        return std::nullopt;
    return placeOf(*rs);
}

QString AtlasAnswers::city() {
    if (!m_city) {
        const std::optional<mapdb::AtlasCity> named = m_db->atlasCity();
        m_city = named && !named->name.isEmpty() ? named->name : QStringLiteral("TELMORA");
    }
    return *m_city;
}

QString AtlasAnswers::printedHeader(const QString& city) {
    return QStringLiteral("MIRSOLVAN/") + city;
}

} // namespace karvelo::web
