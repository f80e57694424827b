#include "mapdb/server/pgwording.h"

#include "mapdb/forgiving.h"
#include "mapdb/searchruns.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/server/pgresult.h"
#include "mapdb/server/pgschema.h"
#include "mapdb/turkish.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace karvelo::mapdb {

namespace pg {

// The order of the name index on the file, in the server's words: the key orders as the comparison rule
// does, names with equal keys fall back to their bytes, then sheet, number and row; no value first.
extern const QString nameOrder;
const QString nameOrder = QStringLiteral("konad_key, konad, konres NULLS FIRST, konno NULLS FIRST, id");

namespace {

bool identifierCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Where the quoted text, comment or dollar-quoted string that starts at `at` ends (one past its last
// character); `at` itself when none starts there.
qsizetype skipQuoted(const QString& s, qsizetype at) {
    const qsizetype size = s.size();
    const QChar c = s[at];
    const auto next = [&](qsizetype i) { return i + 1 < size ? s[i + 1] : QChar(); };
    if (c == u'\'' || c == u'"') {
        // E'...' strings take backslash escapes; in every other, a doubled quote is one quote.
        const bool escapes = c == u'\'' && at > 0 && (s[at - 1] == u'E' || s[at - 1] == u'e') &&
                             (at < 2 || !identifierCharacter(s[at - 2]));
        qsizetype i = at + 1;
        while (i < size) {
            if (escapes && s[i] == u'\\') {
                i += 2;
            } else if (s[i] == c) {
                if (next(i) != c)
                    return i + 1;
                i += 2;
            } else {
                ++i;
            }
        }
        return size;
    }
    if (c == u'-' && next(at) == u'-') {
        const qsizetype end = s.indexOf(u'\n', at);
        return end < 0 ? size : end;
    }
    if (c == u'/' && next(at) == u'*') {
        int depth = 0; // the server's block comments nest
        for (qsizetype i = at; i < size; ++i) {
            if (s[i] == u'/' && next(i) == u'*') {
                ++depth;
                ++i;
            } else if (s[i] == u'*' && next(i) == u'/') {
                ++i;
                if (--depth == 0)
                    return i + 1;
            }
        }
        return size;
    }
    if (c == u'$' && (at == 0 || !identifierCharacter(s[at - 1]))) {
        // $tag$ ... $tag$, the tag empty or an identifier that does not start with a digit.
        qsizetype i = at + 1;
        while (i < size && s[i] != u'$' &&
               (s[i].isLetter() || s[i] == u'_' || (i > at + 1 && s[i].isDigit())))
            ++i;
        if (i >= size || s[i] != u'$')
            return at;
        const QString tag = s.mid(at, i - at + 1);
        const qsizetype end = s.indexOf(tag, i + 1);
        return end < 0 ? size : end + tag.size();
    }
    return at;
}

} // namespace

QString serverWords(const QString& query) {
    QString out;
    out.reserve(query.size() + 8);
    int n = 0;
    qsizetype i = 0;
    while (i < query.size()) {
        const qsizetype quotedEnd = skipQuoted(query, i);
        if (quotedEnd > i) {
            out += QStringView(query).mid(i, quotedEnd - i);
            i = quotedEnd;
            continue;
        }
        const QChar c = query[i];
        if (identifierCharacter(c) && c != u'$') {
            qsizetype end = i;
            while (end < query.size() && identifierCharacter(query[end]))
                ++end;
            const QStringView word = QStringView(query).mid(i, end - i);
            if (word.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0)
                out += QLatin1String("id");
            else
                out += word;
            i = end;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::optional<std::int64_t> wholeNumber(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        return n;
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(d);
    return std::nullopt;
}

} // namespace pg

using namespace pg;

PgEngine::Query PgEngine::selectAll(const QString& table, const QString& rest, const QString& source) {
    // Pictures are read only when a field asks for them, as on the file.
    static const QHash<QString, QStringList> pictures{
        {QStringLiteral("hrt"), {QStringLiteral("resim1"), QStringLiteral("resim")}}};
    Query q;
    q.table = table;
    q.sql = QStringLiteral("SELECT id");
    int at = 1;
    q.columns = columnsOf(table);
    for (const QString& column : std::as_const(q.columns)) {
        if (pictures.value(table).contains(column)) {
            q.picked.push_back(-1);
        } else {
            q.sql += QStringLiteral(", ") + column;
            q.picked.push_back(at++);
        }
    }
    q.sql += QStringLiteral(" FROM ") + (source.isEmpty() ? table : source + u' ' + table) + rest;
    return q;
}

PgEngine::Query PgEngine::worded(const Statement& s) {
    const QString ordered = QStringLiteral(" ORDER BY ") + nameOrder;
    switch (s.form) {
    case Form::AllPlaces:
        return selectAll(QStringLiteral("konum"), ordered);
    case Form::PlacesOnSheet: {
        Query q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE konres = $1") + ordered);
        q.params = {qlonglong(std::get<PlacesOnSheetArgs>(s.args).sheet)};
        return q;
    }
    case Form::PlacesByLetter:
    case Form::Search:
        return patternSearch(s, true);
    case Form::ForgivingSearch:
        return forgivingSearch(s).rest;
    case Form::PlacesOnSheetFrom: {
        Query q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE konres = $1") + ordered +
                                                         QStringLiteral(" LIMIT $2 OFFSET $3"));
        const auto& page = std::get<PlacesOnSheetFromArgs>(s.args);
        q.params = {qlonglong(page.sheet), page.limit, qlonglong(page.skip)};
        return q;
    }
    case Form::PlacesFromRung: {
        const auto& page = std::get<PlacesFromRungArgs>(s.args);
        const QVariant& from = page.from;
        Query q = selectAll(QStringLiteral("konum"),
                            (from.isNull() ? QString() : QStringLiteral(" WHERE konad_key >= $3::bytea")) +
                                ordered + QStringLiteral(" LIMIT $1 OFFSET $2"));
        q.params = {page.limit, qlonglong(page.skip)};
        if (!from.isNull())
            q.params << from.toByteArray();
        return q;
    }
    case Form::SearchCountInRung:
    case Form::SearchFromRung:
        return searchInRung(s);
    case Form::Sheet: {
        Query q = selectAll(QStringLiteral("hrt"), QStringLiteral(" WHERE sno = $1 ORDER BY id"));
        q.params = {qlonglong(std::get<SheetArgs>(s.args).sheet)};
        return q;
    }
    case Form::PlaceLookup: {
        Query q =
            selectAll(QStringLiteral("konum"),
                      QStringLiteral(" WHERE konres = $1 AND konad = $2 ORDER BY konno NULLS FIRST, id"));
        const auto& lookup = std::get<PlaceLookupArgs>(s.args);
        q.params = {lookup.sheet, lookup.name};
        return q;
    }
    case Form::PlaceByNumber: {
        const std::optional<std::int64_t> number =
            wholeNumber(std::get<PlaceByNumberArgs>(s.args).numberText);
        if (!number)
            return selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE false"));
        Query q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE konno = $1 ORDER BY id"));
        q.params = {qlonglong(*number)};
        return q;
    }
    case Form::PlacesByNumberDescending:
        return selectAll(QStringLiteral("konum"), QStringLiteral(" ORDER BY konno DESC NULLS LAST, id DESC"));
    case Form::DeletePlace:
        return {QStringLiteral("DELETE FROM konum WHERE konno = $1"),
                {qlonglong(std::get<DeletePlaceArgs>(s.args).placeNumber)},
                {},
                {}};
    case Form::DeletePlaceRow: {
        const auto& row = std::get<DeletePlaceRowArgs>(s.args);
        return {
            QStringLiteral("DELETE FROM konum WHERE id = $1 AND konno IS NOT DISTINCT FROM $2::bigint AND "
                           "konad IS NOT DISTINCT FROM $3::text"),
            {qlonglong(row.bookmark), row.storedNumber, row.storedName},
            {},
            {}};
    }
    case Form::Custom:
        break;
    }
    static const QRegularExpression singleTable(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\\w+)\\b(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString words = serverWords(s.query);
    const auto m = singleTable.match(words);
    Query q = m.hasMatch() ? selectAll(m.captured(1), m.captured(2)) : Query{words, {}, {}, {}};
    q.params = s.params;
    return q;
}

PgEngine::Query PgEngine::patternSearch(const Statement& s, bool byShortRuns) {
    Condition c = patternWhere(s, byShortRuns);
    Query q = selectAll(QStringLiteral("konum"), c.where + QStringLiteral(" ORDER BY ") + nameOrder);
    q.params = std::move(c.params);
    return q;
}

Condition PgEngine::patternWhere(const Statement& s, bool byShortRuns) {
    const QVariantList patterns =
        s.form == Form::Search ? s.params : QVariantList{std::get<PlacesByLetterArgs>(s.args).letter + u'*'};
    QString where;
    QVariantList params;
    for (const QVariant& pattern : patterns) {
        const std::optional<pg::ServerPattern> c =
            pg::patternCondition(pattern.toString(), int(params.size()) + 1);
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                 (c ? u'(' + c->condition + u')' : QStringLiteral("false"));
        if (c)
            params += c->params;
        // A search term of one or two characters: the triples' index cannot narrow it, the runs' can.
        const QStringList runs = byShortRuns && m_shortRunsIndex && c && s.form == Form::Search
                                     ? pg::shortRunsOf(pattern.toString())
                                     : QStringList();
        if (!runs.isEmpty()) {
            params << pg::textArray(runs);
            where +=
                QStringLiteral(" AND ") + pg::shortRunsCondition(QStringLiteral("$%1").arg(params.size()));
        }
    }
    return {where, params};
}

PgEngine::Query PgEngine::searchInRung(const Statement& s) {
    // The stretch of the stored sort key the rungs are cut on, and the search's own conditions in it.
    const bool counting = s.form == Form::SearchCountInRung;
    QVariantList params;
    const auto bound = [&params](const QVariant& value, const char* type) {
        params << value;
        return u'$' + QString::number(params.size()) + QLatin1String(type);
    };
    const SearchCountInRungArgs* count = counting ? &std::get<SearchCountInRungArgs>(s.args) : nullptr;
    const SearchFromRungArgs* page = counting ? nullptr : &std::get<SearchFromRungArgs>(s.args);
    const SearchStretch& stretch = count ? count->stretch : page->stretch;
    QString where = QStringLiteral(" WHERE konad IS NOT NULL");
    if (!stretch.from.isNull())
        where += QStringLiteral(" AND konad_key >= ") + bound(stretch.from.toByteArray(), "::bytea");
    if (!stretch.below.isNull())
        where += QStringLiteral(" AND konad_key < ") + bound(stretch.below.toByteArray(), "::bytea");
    if (count && count->before) {
        const QString& name = *count->before;
        const QString key = bound(pg::sortKey(name.toUtf8().toStdString()), "::bytea");
        where += QStringLiteral(" AND (konad_key, konad) < (") + key + QStringLiteral(", ") +
                 bound(name, "::text") + u')';
    }
    QStringList patterns;
    for (const QVariant& pattern : stretch.patterns) {
        const std::optional<pg::ServerPattern> c =
            pg::patternCondition(pattern.toString(), int(params.size()) + 1);
        patterns << (c ? u'(' + c->condition + u')' : QStringLiteral("false"));
        if (c)
            params += c->params;
    }
    if (!m_shortFold) {
        for (const QString& pattern : std::as_const(patterns))
            where += QStringLiteral(" AND ") + pattern;
    } else if (!patterns.isEmpty()) {
        // The name index holds the comparison forms that fit beside the key (pgschema.h): the search is
        // answered from it alone, and the few names whose form is longer are found apart (konum_long), in
        // the count as a second count and for a page first, then taken by their rows. Either costs a look
        // into an index that is nearly empty.
        const QString matching = patterns.join(QStringLiteral(" AND "));
        QString indexed = matching;
        indexed.replace(QStringLiteral("konad_fold "), QStringLiteral("konad_fold_short "));
        if (counting)
            return {QStringLiteral("SELECT (SELECT count(*) FROM konum") + where + QStringLiteral(" AND ") +
                        indexed + QStringLiteral(") + (SELECT count(*) FROM konum") + where +
                        QStringLiteral(" AND konad_fold_short IS NULL AND ") + matching + u')',
                    params,
                    {},
                    {}};
        const Result longNames = run(QStringLiteral("SELECT id FROM konum") + where +
                                         QStringLiteral(" AND konad_fold_short IS NULL AND ") + matching,
                                     params, false);
        QStringList ids;
        for (int i = 0; i < longNames.rows(); ++i)
            ids << QString::number(longNames.integer(i, 0));
        where += ids.isEmpty() ? QStringLiteral(" AND ") + indexed
                               : QStringLiteral(" AND (") + indexed + QStringLiteral(" OR id = ANY (") +
                                     bound(u'{' + ids.join(u',') + u'}', "::bigint[]") + QStringLiteral("))");
    }
    if (counting)
        return {QStringLiteral("SELECT count(*) FROM konum") + where, params, {}, {}};
    // The page's places are found in the name order index alone, which holds the comparison form; only
    // they are then fetched from the table, not every place the page's rungs hold.
    const QString limit = bound(page->limit, "");
    const QString skip = bound(qlonglong(page->skip), "");
    Query q = selectAll(QStringLiteral("konum"),
                        QStringLiteral(" WHERE id IN (SELECT id FROM konum") + where +
                            QStringLiteral(" ORDER BY ") + nameOrder + QStringLiteral(" LIMIT ") + limit +
                            QStringLiteral(" OFFSET ") + skip + QStringLiteral(") ORDER BY ") + nameOrder);
    q.params = params;
    return q;
}

namespace {

// The names at the start of the order that a forgiving search of many names walks first.
constexpr int forgivingWalk = 2048;

} // namespace

PgEngine::ForgivingQueries PgEngine::forgivingSearch(const Statement& s) {
    // The rule decides on the server too (pgschema); the answer then passes the same keepBest as the file's.
    const int stage = forgiving::stageOf(s);
    const QStringList words = forgiving::termsOf(s);
    const std::optional<pg::ServerForgiving> f =
        pg::forgivingCondition(words, stage, 1, m_middleSlipIndex, m_shortRunsIndex, placeNeighbourhoods());
    if (!f)
        return {std::nullopt, selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE false"))};
    const QString limit = QStringLiteral(" LIMIT %1").arg(forgiving::mostListed);
    const QString order = QStringLiteral(" ORDER BY ") + f->rank + QStringLiteral(", ") + nameOrder + limit;
    // The words that stand for nothing else must each stand in a found name (with a slip, in part).
    QStringList required;
    for (const QString& w : words) {
        const std::u32string plain = forgiving::foldPlain(w);
        if (forgiving::termOf(plain).forms.size() == 1 && (stage < 2 || !forgiving::slipAllowed(plain)))
            required << w;
    }
    ForgivingQueries out;
    Query& q = out.rest;
    if (!required.isEmpty() && plainTermsFewerThanWalk(required)) {
        // Read whole through the plain form's indexes, then ordered: the planner, guessing from a sample
        // how many names hold the terms, may otherwise walk the whole order for them.
        q = selectAll(QStringLiteral("konum"), order,
                      QStringLiteral("(SELECT * FROM konum WHERE ") + f->condition +
                          QStringLiteral(" OFFSET 0)"));
    } else {
        // Where the names found are many, the first of the best rank they can have lie near the start of
        // the name order: a walk of its first names answers when it holds a whole list of them (they are
        // then the list, in the name order). Every name the second stage finds takes a slip when its first
        // stage found nothing.
        if (!wordsHeldWidely(words)) {
            q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE ") + f->condition + order);
            q.params = f->params;
            return out;
        }
        const bool slipped =
            stage > 1 && m_unforgiven && m_unforgiven->first == words && m_unforgiven->second == changeMark();
        const int best = slipped ? forgiving::bestSlippedRank() : forgiving::bestRank;
        // The walk's names are tested one by one: the conditions that only let an index narrow the rows
        // (a short term's runs, a slip's keys) would cost more than they spare.
        const std::optional<pg::ServerForgiving> walked =
            pg::forgivingCondition(words, stage, 1, false, false, placeNeighbourhoods());
        Query first = selectAll(QStringLiteral("konum"),
                                QStringLiteral(" WHERE ") + walked->condition + QStringLiteral(" AND ") +
                                    walked->rank + QStringLiteral(" = ") + QString::number(best) +
                                    QStringLiteral(" ORDER BY ") + nameOrder + limit,
                                QStringLiteral("(SELECT * FROM konum ORDER BY ") + nameOrder +
                                    QStringLiteral(" LIMIT %1)").arg(forgivingWalk));
        first.params = walked->params;
        out.first = std::move(first);
        q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE ") + f->condition + order);
    }
    q.params = f->params;
    return out;
}

bool PgEngine::wordsHeldWidely(const QStringList& words) {
    if (!m_runCounts)
        return true;
    // Each word as it stands or as a word it abbreviates, each form by its rarest run (a run by all its
    // spellings): held by enough names that the walk's first names hold a list of them.
    struct Form {
        size_t word;
        std::vector<std::pair<size_t, size_t>> runs; // each run's spellings in asked
    };
    std::vector<Form> forms;
    std::vector<std::u32string> asked;
    for (qsizetype w = 0; w < words.size(); ++w) {
        for (const std::u32string& form : forgiving::termOf(forgiving::foldPlain(words[w])).forms) {
            Form f{size_t(w), {}};
            for (const std::u32string& run :
                 runsEveryFoundNameHolds({QString::fromUcs4(form.data(), qsizetype(form.size()))})) {
                const size_t from = asked.size();
                for (std::u32string& spelling : forgiving::spellings(run))
                    asked.push_back(std::move(spelling));
                f.runs.emplace_back(from, asked.size());
            }
            forms.push_back(std::move(f));
        }
    }
    const std::vector<std::int64_t> holding = namesHolding(asked);
    const Result total =
        run(QStringLiteral("SELECT coalesce(sum(sayi), 0)::bigint FROM konum_basamak"), {}, false);
    if (total.rows() != 1 || total.integer(0, 0) < 0)
        throw malformedAnswer(m_place);
    const std::int64_t places = total.integer(0, 0);
    std::vector<std::int64_t> heldBy(size_t(words.size()), 0);
    for (const Form& f : forms) {
        std::int64_t most = places;
        for (const auto& [from, to] : f.runs)
            most = std::min(most, std::accumulate(holding.begin() + std::ptrdiff_t(from),
                                                  holding.begin() + std::ptrdiff_t(to), std::int64_t(0)));
        heldBy[f.word] += most;
    }
    const double needed = double(forgiving::mostListed) * double(places) / forgivingWalk;
    return std::all_of(heldBy.begin(), heldBy.end(), [&](std::int64_t n) { return double(n) >= needed; });
}

bool PgEngine::plainTermsFewerThanWalk(const QStringList& plainTerms) {
    if (!m_runCounts)
        return false;
    // Every run of a plain term stands in the name's comparison form with each of its plain letters as
    // the letter or as its Turkish twin: the sum of those forms' counts bounds the names holding it.
    const std::vector<std::u32string> plainRuns = runsEveryFoundNameHolds(plainTerms);
    if (plainRuns.empty())
        return false;
    std::vector<std::u32string> forms;
    std::vector<size_t> formsOfRun; // where each run's forms end
    for (const std::u32string& run : plainRuns) {
        for (std::u32string& form : forgiving::spellings(run))
            forms.push_back(std::move(form));
        formsOfRun.push_back(forms.size());
    }
    const std::vector<std::int64_t> holding = namesHolding(forms);
    const Result total =
        run(QStringLiteral("SELECT coalesce(sum(sayi), 0)::bigint FROM konum_basamak"), {}, false);
    if (total.rows() != 1 || total.integer(0, 0) < 0)
        throw malformedAnswer(m_place);
    const std::int64_t places = total.integer(0, 0);
    std::int64_t most = places;
    size_t from = 0;
    for (const size_t to : formsOfRun) {
        most = std::min(most, std::accumulate(holding.begin() + std::ptrdiff_t(from),
                                              holding.begin() + std::ptrdiff_t(to), std::int64_t(0)));
        from = to;
    }
    // Walking the order reads about mostListed * places / most names for the first of them.
    return double(most) * double(most) < double(forgiving::mostListed) * double(places);
}

std::vector<std::int64_t> PgEngine::namesHolding(const std::vector<std::u32string>& runs) {
    // No name on the server holds a NUL, and no text parameter could carry one: such a run is not asked.
    QStringList asked;
    for (const std::u32string& r : runs) {
        if (r.find(U'\0') == std::u32string::npos)
            asked << QString::fromUcs4(r.data(), qsizetype(r.size()));
    }
    std::vector<std::int64_t> holding(runs.size(), 0);
    if (asked.isEmpty())
        return holding;
    const Result r =
        run(QStringLiteral("SELECT coalesce(t.sayi, 0) FROM unnest($1::text[]) WITH ORDINALITY "
                           "AS u(r, n) LEFT JOIN konum_trigram_sayi t ON t.trigram = u.r COLLATE "
                           "\"C\" ORDER BY u.n"),
            {pg::textArray(asked)}, false);
    if (r.rows() != asked.size())
        throw malformedAnswer(m_place);
    int row = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].find(U'\0') != std::u32string::npos)
            continue;
        if (r.isNull(row, 0) || r.integer(row, 0) < 0)
            throw malformedAnswer(m_place);
        holding[i] = r.integer(row++, 0);
    }
    return holding;
}

} // namespace karvelo::mapdb
